#pragma once
#include "host/SourceKey.h"

#include <QtGlobal>
#include <atomic>

// The wrong meeting codes each source tried in its current minute, for the whole host: in the
// block its workers share, since a source's tries land on any worker. A slot a source, by its
// hash; two sources that share a slot count together, which only ever punishes sooner, and
// only while both guess. Atomic words, no lock.
class WrongCodeCounts {
public:
    struct Slot {
        std::atomic<quint64> source{0};  // the hash of the source counted here
        std::atomic<quint64> minute{0};  // when its minute began (ms, high 40 bits), and its count
    };

    WrongCodeCounts(Slot* table, size_t count) : slots_(table), count_(count) {}

    // One more wrong code from `source` at `nowMs`: how many it has tried in its minute.
    int Count(const SourceKey& source, qint64 nowMs);

private:
    Slot* slots_;
    size_t count_;
};
