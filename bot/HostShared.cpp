#include "bot/HostShared.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <sys/mman.h>

namespace {

constexpr int kBucketBits = 17;
constexpr quint64 kBucketMask = (1ULL << kBucketBits) - 1;

}  // namespace

HostShared* HostShared::Create()
{
    void* block = mmap(nullptr, sizeof(HostShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    return new (block) HostShared;
}

qint64 HostShared::NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 HostShared::NowUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

qint64 HostShared::Waiting() const
{
    qint64 n = 0;
    for (const Worker& w : workers)
        n += w.phases[int(ConnectionPhase::Header)].load(std::memory_order_relaxed)
            + w.phases[int(ConnectionPhase::Introduction)].load(std::memory_order_relaxed);
    return n;
}

HostShared::Totals HostShared::Sum() const
{
    Totals t;
    for (const Worker& w : workers) {
        for (const std::atomic<qint64>& phase : w.phases)
            t.connections += phase.load(std::memory_order_relaxed);
        t.matches += w.phases[int(ConnectionPhase::Playing)].load(std::memory_order_relaxed);
        t.moves += w.moves.load(std::memory_order_relaxed);
        t.refused += w.refused.load(std::memory_order_relaxed);
    }
    return t;
}

bool TakeFromBucket(std::atomic<quint64>& bucket, qint64 cost, qint64 nowMs, qint64 perSecond, qint64 burst)
{
    quint64 old = bucket.load();
    for (;;) {
        // A word never set is a full bucket, refilled now.
        const qint64 at = old == 0 ? nowMs : qint64(old >> kBucketBits);
        const qint64 left = old == 0 ? burst : qint64(old & kBucketMask);
        const qint64 refilled = std::min(burst, left + std::max<qint64>(0, nowMs - at) * perSecond / 1000);
        const bool fits = refilled >= cost;
        const qint64 after = fits ? refilled - cost : refilled;
        // The refill is stamped only when it gave a whole byte, so that calls a few
        // microseconds apart do not each lose the fraction.
        const qint64 stamp = refilled > left || old == 0 ? std::max(at, nowMs) : at;
        const quint64 next = (quint64(stamp) << kBucketBits) | quint64(after);
        if (bucket.compare_exchange_weak(old, next))
            return fits;
    }
}
