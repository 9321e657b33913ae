#pragma once
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The texts of the log and of the boxes and notifications that go with it. The log's own
// pieces (event entries, chat entries, the statistics block) begin with two line breaks and
// end without one; the header, which starts the log, and the other texts have none.

// "*** Лог на dd mmmm yyyy", the month spelled as the locale names it.
QString LogHeader(QDate today, const QLocale& locale);

// The text cut to `most` characters, "…" standing for the rest: a peer's long text shown where
// it must stay short.
QString Shortened(const QString& text, int most);

// "hh:mm", written by hand: QTime::toString reads its format anew on every call, and a chat
// flood stamps every line.
QString ClockText(QTime t);

// An event entry: an empty line, then " hh:mm text".
QString EventEntry(QTime now, const QString& text);

// A chat entry: an empty line, "nick(hh:mm) :", then the chat text on the following lines.
QString ChatEntryText(const QString& nick, QTime now, const QString& text);

// Seconds from start to end, two times of day; a match that ran across midnight
// counts the day it crossed.
int ElapsedSeconds(QTime start, QTime end);

// "ВЫ ВЫЙГРАЛИ !", "ВЫ ПРОИГРАЛИ !" or "НИЧЬЯ..." from the two score captions.
QString Verdict(const QString& localScore, const QString& opponentScore);

// The host's accept prompt: "С вами хочет порубиться nick (address). Принять соединение ???".
// Without an address, the start of it, as a notification says it.
QString AcceptPrompt(const QString& guestNick, const QString& address);
QString KnockText(const QString& guestNick);

struct MatchStatistics {
    QString localNick;
    QString opponentNick;
    int elapsedSeconds = 0;
    qint32 gameCount = 0;  // games set up, the one in progress too; the block counts the others
    qint32 draws = 0;
    QString localScore;
    QString opponentScore;
};

QString StatisticsBlock(const MatchStatistics& s);
