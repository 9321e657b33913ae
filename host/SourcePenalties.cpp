/*
 * Keeps penalties in a table that several processes read and write without a lock. A source's hash
 * picks a bucket, and the source may stand in any way of it, so Offence and Refused look through
 * the whole bucket when they find no match. Read takes a consistent copy of a slot and Write
 * changes it only if its version is still the one that copy had, so a decision made on old words
 * is never stored.
 */
#include "host/SourcePenalties.h"

#include <algorithm>

namespace {

// What a reader sees of a slot: its words as one writer left them, or nothing where one is
// writing (or died writing).
struct Seen {
    bool whole = false;
    SourceKey key;
    qint64 until = 0, lastMs = 0;
    quint64 version = 0;
};

Seen Read(const SourcePenalties::Slot& s)
{
    Seen seen;
    seen.version = s.version.load(std::memory_order_acquire);
    if (seen.version & 1)
        return seen;
    seen.key = {s.high.load(std::memory_order_relaxed), s.low.load(std::memory_order_relaxed)};
    seen.until = s.until.load(std::memory_order_relaxed);
    seen.lastMs = s.lastMs.load(std::memory_order_relaxed);
    // The fence keeps the second look at the version behind the loads of the words; a version that
    // has moved on means they may be of two different writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    seen.whole = s.version.load(std::memory_order_relaxed) == seen.version;
    return seen;
}

// Writes a slot that still has `version`; false where another writer came first.
bool Write(SourcePenalties::Slot& s, quint64 version, const SourceKey& key, qint64 until, qint64 lastMs)
{
    // Of two writers that read version 4, one makes it 5 and the other fails. The winner ends at
    // 6, even again, so a late writer holding 4 still fails.
    if (!s.version.compare_exchange_strong(version, version + 1, std::memory_order_acquire))
        return false;
    s.high.store(key.high, std::memory_order_relaxed);
    s.low.store(key.low, std::memory_order_relaxed);
    s.until.store(until, std::memory_order_relaxed);
    s.lastMs.store(lastMs, std::memory_order_relaxed);
    s.version.store(version + 2, std::memory_order_release);
    return true;
}

}  // namespace

// `ways_` must be set before `buckets_`, which divides by it. The division rounds down: 1000
// sources make 125 buckets of 8, and 10 make a single bucket, leaving two slots unused.
SourcePenalties::SourcePenalties(const Options& options, Slot* table)
    : options_(options),
      slots_(table),
      ways_(std::clamp<size_t>(options.maxSources, 1, kWays)),
      buckets_(std::max<size_t>(1, options.maxSources / ways_))
{}

SourcePenalties::Slot* SourcePenalties::Ways(const SourceKey& source) const
{
    return slots_ + SourceKeyHash()(source) % buckets_ * ways_;
}

bool SourcePenalties::Forgotten(const Slot& s, qint64 nowMs) const
{
    const qint64 until = s.until.load(std::memory_order_relaxed);
    return until == 0 || nowMs >= until + options_.maxMs;
}

bool SourcePenalties::Offence(const SourceKey& source, qint64 nowMs)
{
    Slot* ways = Ways(source);
    Slot* free = nullptr;
    quint64 freeVersion = 0;
    for (size_t i = 0; i < ways_; ++i) {
        const Seen seen = Read(ways[i]);
        if (!seen.whole)
            continue;
        const bool forgotten = seen.until == 0 || nowMs >= seen.until + options_.maxMs;
        if (seen.until != 0 && seen.key == source) {
            if (nowMs < seen.until)
                return false;
            // With the default options the penalties last 10, 20, 40, 80, 160 and 320 seconds,
            // then 600, since 640 is over the limit. Once forgotten, a source starts again at 10.
            const qint64 length = forgotten ? options_.firstMs : std::min(seen.lastMs * 2, options_.maxMs);
            return Write(ways[i], seen.version, source, nowMs + length, length);
        }
        // The first free slot is only noted, as the source itself may stand in a later way; taking
        // the slot at once could enter it twice.
        if (forgotten && !free) {
            free = &ways[i];
            freeVersion = seen.version;
        }
    }
    // False also when another worker took the free slot in the meantime: there is no second try.
    return free && Write(*free, freeVersion, source, nowMs + options_.firstMs, options_.firstMs);
}

bool SourcePenalties::Refused(const SourceKey& source, qint64 nowMs) const
{
    const Slot* ways = Ways(source);
    for (size_t i = 0; i < ways_; ++i) {
        const Seen seen = Read(ways[i]);
        if (seen.whole && seen.until != 0 && seen.key == source)
            return nowMs < seen.until;
    }
    return false;
}

void SourcePenalties::Forget(qint64 nowMs)
{
    // A slice at a time: the whole table in a few seconds of the sweep's calls.
    constexpr size_t kSlice = 4096;
    const size_t total = buckets_ * ways_;
    // `forgetAt_` carries on from call to call, so a table of 65536 slots takes 16 calls.
    for (size_t n = 0; n < std::min(kSlice, total); ++n, forgetAt_ = (forgetAt_ + 1) % total) {
        Slot& s = slots_[forgetAt_];
        const Seen seen = Read(s);
        // Forgotten reads the slot afresh, but Write still asks for the version seen: a source
        // punished again in between is not wiped.
        if (seen.whole && seen.until != 0 && Forgotten(s, nowMs))
            Write(s, seen.version, {}, 0, 0);
    }
}

size_t SourcePenalties::Sources() const
{
    // Counts sources whose penalty is over but not yet forgotten, unlike Refusing. Both read a
    // single word of each slot, so they need no version check, but the total may mix moments.
    return size_t(std::count_if(slots_, slots_ + buckets_ * ways_,
                                [](const Slot& s) { return s.until.load(std::memory_order_relaxed) != 0; }));
}

size_t SourcePenalties::Refusing(const Slot* table, size_t count, qint64 nowMs)
{
    return size_t(std::count_if(table, table + count,
                                [&](const Slot& s) { return s.until.load(std::memory_order_relaxed) > nowMs; }));
}
