#include "computer/ReportBudget.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr int kBucketBits = 17;
constexpr quint64 kBucketMask = (1ULL << kBucketBits) - 1;

}  // namespace

qint64 ReportBudget::NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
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
