#pragma once
#include "host/SourceKey.h"

#include <atomic>

// Sources whose connections the host cut off for misbehaving (never introduced, not reading
// their answers, a balancer's header where none may come) are refused for a while: the first
// offence for `firstMs`, each one after that penalty has run out for twice the last, up to
// `maxMs`. Offences while a source is refused add nothing: they are the connections it opened
// before. A source that keeps clean for `maxMs` after its penalty is forgotten.
//
// The table is the host's, shared by its workers (bot/HostShared.h), so a source punished by
// one is refused by all: slots of atomic words, a few ways for each source's hash, each slot
// written under a version word that is odd while it changes. No lock: a worker killed halfway
// leaves one slot that the others pass over. The table holds at most `maxSources`; where a
// new offender's ways are all held by sources still punished or remembered, it goes unpunished
// rather than pushing a known one out, so that a flood of new sources cannot free the old ones.
// Times are the host's steady clock (HostShared::NowMs), the same in every worker.
class SourcePenalties {
public:
    struct Slot {
        std::atomic<quint64> version{0};
        std::atomic<quint64> high{0}, low{0};
        std::atomic<qint64> until{0};   // 0: free
        std::atomic<qint64> lastMs{0};  // the length of the last penalty
    };
    static constexpr int kWays = 8;

    struct Options {
        qint64 firstMs = 10000;
        qint64 maxMs = 600000;
        size_t maxSources = 65536;
    };
    // `table` holds at least `options.maxSources` of them, and outlives this.
    SourcePenalties(const Options& options, Slot* table);

    // An offence of `source` at `nowMs`; true when it now starts a penalty.
    bool Offence(const SourceKey& source, qint64 nowMs);
    bool Refused(const SourceKey& source, qint64 nowMs) const;
    // Frees a part of the table from the sources clean for long enough; cheap to call often.
    void Forget(qint64 nowMs);
    // The sources the table holds: a pass over it all.
    size_t Sources() const;
    // Of the `count` slots of `table`, the sources refused at `nowMs`: what the metrics show.
    static size_t Refusing(const Slot* table, size_t count, qint64 nowMs);

private:
    Slot* Ways(const SourceKey& source) const;
    bool Forgotten(const Slot& s, qint64 nowMs) const;

    Options options_;
    Slot* slots_;
    size_t ways_;
    size_t buckets_;
    size_t forgetAt_ = 0;
};
