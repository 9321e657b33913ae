#pragma once
#include "tests/ResidentMemory.h"
#include "window/MessageBoxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Runs the event loop until done() holds; false when it did not within the time.
template <typename Done> bool SpinUntil(Done done, qint64 timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The host's player says yes to every challenger; no box is shown.
struct AlwaysYes : MessageBoxes {
    void Warning(QWidget*, const QString&) override {}
    bool Question(QWidget*, const QString&) override { return true; }
};

// One line of the table: what was measured, the figures, and the ratio against the bare Qt path.
struct BenchRow {
    QString name;
    QString figures;
    double ratio = 0;  // the program's cost over the bare path's (for a rate: the rate's ratio)
    QString goal;
    bool met = false;
    bool skipped = false;  // could not run here: neither met nor missed, and counted apart
};

// A row that cannot run here, and why.
BenchRow SkippedRow(const QString& name, const QString& goal, const QString& why);

double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double p);

// Cyrillic text for the log and the chat, the same for the program and the bare path.
QString SampleText(int i);

class QPlainTextEdit;
class QTime;
// The log's bare anchor: a read-only QPlainTextEdit of txtLog's size, shown.
void ShowBareLog(QPlainTextEdit& edit);
// What one log entry of SampleText(i) stamped at `at` adds, as appendPlainText takes it (it adds
// the first of the entry's two line breaks itself).
QString BareEntry(QTime at, int i);

// The processors of this machine, split so that what is measured and what loads it never share
// one: their count, "first-last" as taskset takes it, and the same as a list.
int Cores();
QString CoreList(int first, int count);
std::vector<int> CoreRange(int first, int count);
// The calling thread on processor `cpu` alone; where `cpu` is negative, left where it is.
void PinThisThread(int cpu);

// A free loopback port for an in-process listener.
int FreePort();
// A port free now among the hundred from `first`, below the range the system picks local ports
// from: where a row's own dials take most of that range, a port picked there may still be
// one of them, closing. 0 where none is free.
int PortBelowLocalRange(int first);

// The program's figure and the bare path's for one size.
struct SizedFigures {
    double ours = 0;
    double bare = 0;
};

// One row for each of N = 25 000, 50 000 and 100 000. A figure is a cost (lower is better) or
// a rate (higher is better); the goal is a bound on ours/bare, and the last row also wants the
// program's figure at 100 000 within 1.3x of its figure at 25 000, over the bare path's same
// growth.
enum class Better { Lower, Higher };
std::vector<BenchRow> SizedRows(const QString& what, const QString& unit, Better better, double goal,
                                const std::function<SizedFigures(int)>& measure);

std::vector<BenchRow> LogAppendRows();
std::vector<BenchRow> ChatFloodRows();
BenchRow ProcessRoundTripRow();
BenchRow HardChoiceRow();
std::vector<BenchRow> BotHostRows();
// Of those, the matches flat out and the host's own processor time a move alone.
std::vector<BenchRow> ThroughputOnlyRows();
// The host with the packaged pause before each move, at scale.
std::vector<BenchRow> ThinkRows();
// The host's limits: one source's share, a /64 filling the host, a scraper's cost.
std::vector<BenchRow> HostLimitsRows();
BenchRow MixedAttackRow();
BenchRow StartupRow();
// The same with the leave to ask the router given, and no router on the network.
BenchRow StartupWithLeaveRow();
// The window's longest pause while the router's leave is given and withdrawn (as root).
BenchRow LeaveGapRow();
BenchRow MemoryRow(const QString& self);

// One generator of the hundred thousand, in a process of its own.
int PacedLoadChild(int port, int matches, const QString& source);
int BlockFillChild(int workers);
// `count` windows waiting for a friend at the host on `port`, from the loopback `source`: each
// says «wai» and is given its code; prints "waiting N", then holds them until its input closes.
int WaitingChild(int port, int count, const QString& source);
// A hundred thousand waiting for a friend: the host's memory, and a newcomer's code.
std::vector<BenchRow> WaitingRows();
// Meetings once joined: the host's relay against haproxy's; a meeting's delay beside a busy host.
BenchRow MeetingCostRow();
BenchRow MeetingDelayRow();

// The memory row's two measurements run in processes of their own.
int MemoryChild(const QString& which);
