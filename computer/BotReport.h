#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QTime>

#include "core/LogTexts.h"

class Clock;
struct ReportBudget;

// A text on one line of a terminal. What a peer sent could steer the terminal, so control
// characters show as '?', and line breaks, which would break the one line per event, as "↵".
QString Printable(const QString& text);

// A peer as the report names it: "host:port", an IPv6 address in brackets.
QString PeerName(const QString& host, int port);

// How much of a peer's nickname and chat line a report line shows: whatever a peer sends, a
// line stays a line a terminal and a log file can hold. The wire and the statistics keep it whole.
inline constexpr int kReportedNick = 40;
inline constexpr int kReportedChat = 200;

// True when `fd` is the stream the journal reads: lines then carry a priority and no time stamp.
bool WritesToJournal(int fd);

// One line of the computer's report: "hh:mm peer text" ("hh:mm text" without a peer).
QString ReportLine(QTime now, const QString& peer, const QString& text);

// How much a line matters, as syslog numbers it.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

// The same line for the journal, which stamps lines itself and reads their priority from the
// prefix: "<6>peer text".
QString JournalLine(Priority priority, const QString& peer, const QString& text);

// Events to standard output, one line each, stamped with the clock; failures to standard error.
// Under the journal, lines carry their priority instead of a stamp.
// Whatever peers do, event lines take at most kBytesPerSecond (kBurstBytes at once): past that
// they are counted, and the count is told at most once a minute. What must stand whole is
// recorded outside that budget: the statistics of a match that played a game, the host's own
// lines.
class BotReport {
public:
    static constexpr qint64 kBytesPerSecond = 4096;
    static constexpr qint64 kBurstBytes = 65536;
    static constexpr qint64 kHeldBackIntervalMs = 60000;

    explicit BotReport(const Clock& clock);
    // The budget and the count held back are the host's, shared with its other workers.
    void Share(ReportBudget* shared) { shared_ = shared; }
    void Event(const QString& peer, const QString& text);
    // For an event line that costs work to make: whether a line of about `textLength` characters
    // fits the budget now (taken from it if so, counted as held back if not). A line that fits
    // is then made and written with Record.
    bool TakeRoom(const QString& peer, qsizetype textLength);
    void Record(const QString& peer, const QString& text);
    // What strangers do to the host: recorded, at the priority of a warning.
    void Warning(const QString& text);
    void Failure(const QString& text) const;
    // Tells of the lines held back, once a minute has passed since the last telling.
    void Flush();

private:
    void Put(Priority priority, const QString& peer, const QString& text) const;

    const Clock& clock_;
    bool journal_ = false;
    bool errorsToJournal_ = false;
    QElapsedTimer steady_;
    qint64 budget_ = kBurstBytes;
    qint64 budgetAt_ = 0;
    qint64 heldBack_ = 0;
    qint64 toldAt_ = -kHeldBackIntervalMs;
    ReportBudget* shared_ = nullptr;
};
