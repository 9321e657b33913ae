#include "desktop/DnsSdNames.h"
#include "core/BotLevel.h"

#include <QHostAddress>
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

QString ShownName(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    bool blank = false;
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            continue;
        if (c.isSpace()) {
            blank = !shown.isEmpty();
            continue;
        }
        if (blank)
            shown += u' ';
        blank = false;
        shown += c;
    }
    return shown;
}

QString GameLine(const QString& nick, const QString& level, const QString& address)
{
    return QChar(0x2068) + nick + QChar(0x2069) + LevelShown(LevelNamed(level)) + QStringLiteral(" — ") + address;
}

bool Reachable(const QString& address)
{
    const QHostAddress a(address);
    if (a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 v4 = a.toIPv4Address();
    return !a.isLoopback() && !a.isMulticast() && !a.isBroadcast() && v4 != 0 && (v4 >> 24) != 0;
}

}  // namespace dnssd
