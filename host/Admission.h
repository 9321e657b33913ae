#pragma once
#include "host/HostShared.h"
#include "host/SourcePenalties.h"
#include "host/SourceTable.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <list>
#include <unordered_map>

struct BotOptions;
class HostileLog;
struct HostConnection;

// Who may come in, who is punished, and who gives way, by source: every limit the host sets a
// source is here, each with its one refusal. Where each holds, and why:
// | limit                                  | holds for   | why                                              |
// |----------------------------------------|-------------|--------------------------------------------------|
// | a source punished is refused a while   | the host    | its next dial may land on any worker: the table is in the shared block |
// | at most --max-waiting unintroduced     | the host    | the gauges are shared; the worker whose newcomer takes the host over sheds one of its own |
// | room when descriptors run short        | each worker | descriptors are a process's; a source's connections spread over the workers alike, since they accept in turn |
// | ten wrong meeting codes a minute       | each worker | counted where the codes are tried, so a host of N workers lets a guesser try up to N times as many; its punishment is the host's |
// A new per-source limit is a method here, its state beside the others, and one call where the
// host takes a newcomer in (MayComeIn) or counts it (Count).
class Admission {
public:
    // The sources a worker tells apart; beyond, they count together (host/SourceTable.h).
    static constexpr size_t kMaxSources = 65536;
    // A match whose peer has sent nothing for this long gives way before one that plays.
    static constexpr qint64 kSilentMatchMs = 60000;
    // More wrong codes than people mistype, in a minute, from one source: someone guesses. A
    // carrier's address is shared by many homes, so one typo must never shut them all out.
    static constexpr int kWrongCodesPerMinute = 10;

    Admission(const BotOptions& options, HostShared& shared, HostShared::Worker& figures, HostileLog& hostile);

    bool FromBalancer(const QHostAddress& address) const;
    // Whether a newcomer from `address` may come in: not while its source is punished. The one
    // refusal, at accept and once a balancer's header names the player; counted and reported.
    bool MayComeIn(const QHostAddress& address, qint64 hostMs);
    // The connection counts for its source from now on (after MayComeIn said yes).
    void Count(HostConnection* c, const QHostAddress& address);
    // Every newcomer waits for its introduction (a balancer's for its header first).
    void Waits(HostConnection* c);
    // It no longer waits: it introduced itself, or is ending.
    void StopsWaiting(HostConnection* c);
    // It is gone.
    void Leaves(HostConnection* c);
    // It misbehaved and was cut off: its source is refused for a while.
    void Offended(HostConnection* c, qint64 hostMs);
    // Its friend's code met nobody: true where its source now tries codes faster than people
    // mistype them, and is punished.
    bool WrongCode(HostConnection* c, qint64 hostMs);

    // Who gives room to `newcomer` while descriptors are short: the source holding the most
    // (its own where it holds as many), and of that source the connection doing least: one that
    // never introduced itself, then one whose match is over, then a match silent for a minute,
    // and only then the oldest match that plays. Null where no counted connection is left.
    HostConnection* ToMakeRoom(const HostConnection* newcomer, qint64 hostMs);
    // Who gives way, where too many wait for their introduction in the whole host: of this
    // worker's own, the oldest of the source holding the most. Null while under the cap.
    HostConnection* ToShedWaiting(const HostConnection* newcomer, qint64 hostMs);
    const std::list<HostConnection*>& WaitingOldestFirst() const { return waiting_; }
    // Forgets the penalties long over, and the wrong codes of minutes past.
    void Sweep(qint64 hostMs);

private:
    bool Exempt(const QHostAddress& address) const;
    QString SourceName(const SourceKey& key) const;

    const BotOptions& options_;
    HostShared& shared_;
    HostShared::Worker& figures_;
    HostileLog& hostile_;
    std::list<HostConnection*> waiting_;                        // not introduced yet, oldest first
    SourceTable<HostConnection> bySource_{kMaxSources};         // the counted, by source
    SourceTable<HostConnection> waitingBySource_{kMaxSources};  // the counted not introduced yet
    SourcePenalties penalties_;
    struct WrongCodes {
        qint64 sinceMs = 0;
        int count = 0;
    };
    std::unordered_map<SourceKey, WrongCodes, SourceKeyHash> wrongCodes_;  // at most kMaxSources
};
