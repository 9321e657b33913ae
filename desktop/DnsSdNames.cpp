#include "desktop/DnsSdNames.h"
#include "core/BotLevel.h"

#include <QList>

namespace dnssd {

namespace {

// The longest start of `text` whose UTF-8 fits in `bytes`.
QByteArray Utf8Within(const QString& text, qsizetype bytes)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= bytes)
        return utf8;
    qsizetype cut = bytes;
    while (cut > 0 && (uchar(utf8[cut]) & 0xC0) == 0x80)
        --cut;  // never inside a character
    return utf8.left(cut);
}

// How the list says which computer it is: a person's game says nothing.
QString LevelShown(std::optional<BotLevel> level)
{
    if (!level)
        return QString();
    switch (*level) {
    case BotLevel::Easy:
        return QStringLiteral(" (слабый)");
    case BotLevel::Medium:
        return QStringLiteral(" (средний)");
    case BotLevel::Hard:
        return QStringLiteral(" (сильный)");
    }
    return QString();
}

}  // namespace

QString InstanceName(const QString& nick)
{
    const QByteArray name = Utf8Within(nick, 63);
    return name.isEmpty() ? QStringLiteral("Вихтоль") : QString::fromUtf8(name);
}

QByteArray TxtEntry(const QByteArray& key, const QString& value)
{
    return key + '=' + Utf8Within(value, 250 - key.size() - 1);
}

QString TxtValue(const QList<QByteArray>& txt, const QByteArray& key)
{
    for (const QByteArray& entry : txt)
        if (entry.startsWith(key + '='))
            return QString::fromUtf8(entry.mid(key.size() + 1));
    return QString();
}

QString GameLine(const QString& nick, const QString& level, const QString& address)
{
    return nick + LevelShown(LevelNamed(level)) + QStringLiteral(" — ") + address;
}

}  // namespace dnssd
