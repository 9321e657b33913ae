#pragma once
#include "bot/SourceKey.h"

#include <unordered_map>

// Sources whose connections the host cut off for misbehaving (never introduced, not reading
// their answers, a balancer's header where none may come) are refused for a while: the first
// offence for `firstMs`, each one after that penalty has run out for twice the last, up to
// `maxMs`. Offences while a source is refused add nothing: they are the connections it opened
// before. A source that keeps clean for `maxMs` after its penalty is forgotten. The table
// holds at most `maxSources`; beyond that a new offender goes unpunished rather than pushing
// a known one out, so that a flood of new sources cannot free the old ones.
class SourcePenalties {
public:
    struct Options {
        qint64 firstMs = 10000;
        qint64 maxMs = 600000;
        size_t maxSources = 65536;
    };
    explicit SourcePenalties(const Options& options) : options_(options) {}

    // An offence of `source` at `nowMs` (a steady clock); true when it now starts a penalty.
    bool Offence(const SourceKey& source, qint64 nowMs);
    bool Refused(const SourceKey& source, qint64 nowMs) const;
    // Forgets the sources clean for long enough; cheap to call often.
    void Forget(qint64 nowMs);
    size_t Sources() const { return sources_.size(); }

private:
    struct Penalty {
        qint64 until = 0;
        qint64 lastMs = 0;  // the length of the last penalty
    };
    Options options_;
    std::unordered_map<SourceKey, Penalty, SourceKeyHash> sources_;
    qint64 forgotAt_ = 0;
};
