#pragma once
#include <QString>
#include <QTime>

#include "core/LogTexts.h"

class Clock;

// A text on one line of a terminal. What a peer sent could steer the terminal, so control
// characters show as '?', and line breaks, which would break the one line per event, as "↵".
QString Printable(const QString& text);

// A peer as the report names it: "host:port", an IPv6 address in brackets.
QString PeerName(const QString& host, int port);

// How much of a peer's nickname and chat line a report line shows: whatever a peer sends, a
// line stays a line a terminal and a log file can hold. The wire and the statistics keep it whole.
inline constexpr int kReportedNick = 40;
inline constexpr int kReportedChat = 200;

// One line of the computer's report: "hh:mm peer text" ("hh:mm text" without a peer).
QString ReportLine(QTime now, const QString& peer, const QString& text);

// Events to standard output, one line each, stamped with the clock; failures to standard error.
class BotReport {
public:
    explicit BotReport(const Clock& clock) : clock_(clock) {}
    void Event(const QString& peer, const QString& text) const;
    void Failure(const QString& text) const;

private:
    const Clock& clock_;
};
