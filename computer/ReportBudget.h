#pragma once
#include <QtGlobal>
#include <atomic>

// The report's budget where several processes write one report (the host's workers): atomic
// words in memory they all map, so that the budget and the count held back hold for them
// together. No lock: a process killed while holding one would hold it for ever.
struct ReportBudget {
    // A token bucket: bytes left in the low 17 bits, the time of its last refill above them,
    // one word changed by compare-and-swap.
    std::atomic<quint64> bucket{0};
    std::atomic<qint64> heldBack{0};
    std::atomic<qint64> toldAt{0};

    // A steady clock that every process of the machine reads alike, in milliseconds.
    static qint64 NowMs();
};

static_assert(std::atomic<quint64>::is_always_lock_free, "shared between processes, the words must need no lock");

// Takes `cost` from a token bucket of `perSecond` bytes a second, `burst` at most, packed as in
// ReportBudget::bucket; false, and nothing taken, where it does not fit.
bool TakeFromBucket(std::atomic<quint64>& bucket, qint64 cost, qint64 nowMs, qint64 perSecond, qint64 burst);
