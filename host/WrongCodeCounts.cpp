/*
 * Counts tries in a shared slot table without a lock, packing a minute's start and its count into
 * one word so that both change in a single exchange.
 */
#include "host/WrongCodeCounts.h"

namespace {

constexpr int kCountBits = 24;
constexpr quint64 kCountMask = (1ULL << kCountBits) - 1;
constexpr qint64 kMinuteMs = 60000;

}  // namespace

int WrongCodeCounts::Count(const SourceKey& source, qint64 nowMs)
{
    const quint64 hash = SourceKeyHash()(source) | 1;  // never 0, the slot never used
    Slot& s = slots_[hash % count_];
    quint64 held = s.source.load();
    if (held != hash && s.source.compare_exchange_strong(held, hash))
        s.minute.store(0);  // another source's count, or none: this one's begins
    quint64 word = s.minute.load();
    for (;;) {
        const qint64 began = qint64(word >> kCountBits);
        // A minute begun at 1000 still counts at 60999; at 61000 a new one begins with 1.
        const bool fresh = word == 0 || nowMs - began >= kMinuteMs;
        // Stops at the mask, since one more would carry into the time bits.
        const quint64 count = fresh ? 1 : qMin<quint64>((word & kCountMask) + 1, kCountMask);
        const quint64 next = quint64(fresh ? nowMs : began) << kCountBits | count;
        if (s.minute.compare_exchange_weak(word, next))
            return int(count);
    }
}
