#include "core/LogTexts.h"
#include "core/Score.h"

namespace {
const QString kBreak = QStringLiteral("\r\n");
const QString kTwoBreaks = QStringLiteral("\r\n\r\n");

void AppendClock(QString& out, QTime t)
{
    const int h = t.hour(), m = t.minute();
    out += QChar(u'0' + h / 10);
    out += QChar(u'0' + h % 10);
    out += u':';
    out += QChar(u'0' + m / 10);
    out += QChar(u'0' + m % 10);
}
}  // namespace

QString Shortened(const QString& text, int most)
{
    if (text.size() <= most)
        return text;
    qsizetype cut = most;
    if (text[cut].isLowSurrogate())
        --cut;  // never half a character
    return text.left(cut) + u'…';
}

QString ClockText(QTime t)
{
    QString text;
    AppendClock(text, t);
    return text;
}

QString LogHeader(QDate today, const QLocale& locale)
{
    return QStringLiteral("*** Лог на ") + today.toString(QStringLiteral("dd")) + u' '
        + locale.standaloneMonthName(today.month(), QLocale::LongFormat) + u' '
        + today.toString(QStringLiteral("yyyy"));
}

QString EventEntry(QTime now, const QString& text)
{
    QString entry;
    entry.reserve(kTwoBreaks.size() + 7 + text.size());
    entry += kTwoBreaks;
    entry += u' ';
    AppendClock(entry, now);
    entry += u' ';
    entry += text;
    return entry;
}

QString ChatEntryText(const QString& nick, QTime now, const QString& text)
{
    QString entry;
    entry.reserve(kTwoBreaks.size() + nick.size() + 9 + kBreak.size() + text.size());
    entry += kTwoBreaks;
    entry += nick;
    entry += u'(';
    AppendClock(entry, now);
    entry += QStringLiteral(") :");
    entry += kBreak;
    entry += text;
    return entry;
}

int ElapsedSeconds(QTime start, QTime end)
{
    int seconds = start.secsTo(end);
    if (seconds < 0)
        seconds += 24 * 60 * 60;
    return seconds;
}

QString Verdict(const QString& localScore, const QString& opponentScore)
{
    const int cmp = CompareScores(localScore, opponentScore);
    if (cmp > 0)
        return QStringLiteral("ВЫ ВЫЙГРАЛИ !");
    if (cmp < 0)
        return QStringLiteral("ВЫ ПРОИГРАЛИ !");
    return QStringLiteral("НИЧЬЯ...");
}

QString StatisticsBlock(const MatchStatistics& s)
{
    const QString elapsed = QTime(0, 0).addSecs(s.elapsedSeconds).toString(QStringLiteral("hh:mm:ss"));
    // One line of the block a line here.
    // clang-format off
    return kTwoBreaks + QStringLiteral("*** Статистика:")
        + kBreak + s.localNick + QStringLiteral(" с ") + s.opponentNick
        + kBreak + QStringLiteral("Время: ") + elapsed
        + kBreak + QStringLiteral("Матчи: ") + QString::number(s.gameCount - 1)
        + kBreak + QStringLiteral("Ничья: ") + QString::number(s.draws) + QStringLiteral(" раз(а)")
        + kBreak + QStringLiteral("Счет: ") + s.localScore + u':' + s.opponentScore
        + kBreak + QStringLiteral("--------")
        + kBreak + Verdict(s.localScore, s.opponentScore);
    // clang-format on
}

QString KnockText(const QString& guestNick)
{
    return QStringLiteral("С вами хочет порубиться ") + guestNick;
}

QString AcceptPrompt(const QString& guestNick, const QString& address)
{
    return KnockText(guestNick) + QStringLiteral(" (") + address + QStringLiteral("). Принять соединение ???");
}
