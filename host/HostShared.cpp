/*
 * Maps the block that all workers share and folds their slots into host-wide figures. Create must
 * run before the fork, since an anonymous mapping reaches another process only by inheritance. The
 * sums walk every slot with relaxed loads and are no snapshot: a connection that changes phase
 * meanwhile may count twice or not at all.
 */
#include "host/HostShared.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <sys/mman.h>

HostShared* HostShared::Create()
{
    void* block = mmap(nullptr, sizeof(HostShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Built in place, so the members' initialisers run here, once, before there is a worker to
    // look.
    return new (block) HostShared;
}

qint64 HostShared::NowMs()
{
    return ReportBudget::NowMs();
}

qint64 HostShared::NowUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Nanoseconds are cut, not rounded: 2 s and 1999 ns give 2000001.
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
        t.waitingForFriends += w.phases[int(ConnectionPhase::Meeting)].load(std::memory_order_relaxed);
        // Both of a meeting are with one worker: the friend is handed to the one who waits.
        t.meetings += w.phases[int(ConnectionPhase::Relaying)].load(std::memory_order_relaxed) / 2;
        t.moves += w.moves.load(std::memory_order_relaxed);
        t.refused += w.refused.load(std::memory_order_relaxed);
    }
    return t;
}
