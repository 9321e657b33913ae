#pragma once
#include <QtGlobal>
#include <atomic>
#include <optional>

// The meeting codes a host has given, in the block its workers share: which worker holds each
// while its window waits, so that a friend landing on another worker is handed to that one, and
// each code's use, remembered a day, so that no code is given again in that time and a code
// that has met its friend is told apart from one never given. Each slot is one word written by
// compare-and-swap (and the time of its last change beside it): no lock a killed worker could
// leave held. A code's slot is one of eight ways of its hash; where all eight are held by codes
// waiting or remembered, Claim says no and another code is drawn.
class CodeTable {
public:
    enum class State : quint8 { Waiting = 1, Taken = 2, Ended = 3 };
    struct Slot {
        std::atomic<quint64> word{0};  // 0: never used; else the code, its worker and state
        std::atomic<qint64> sinceMs{0};
    };
    struct Holder {
        State state;
        int worker;
    };
    static constexpr int kWays = 8;
    static constexpr qint64 kRememberedMs = 24LL * 3600 * 1000;
    static constexpr int kMaxWorkers = 1024;

    CodeTable(Slot* table, size_t count) : slots_(table), buckets_(count / kWays) {}

    // `code` waits at `worker` from now; false where it was given within the day, or its ways
    // are all held.
    bool Claim(quint64 code, int worker, qint64 nowMs);
    std::optional<Holder> Find(quint64 code, qint64 nowMs) const;
    // The waiting with `code` is over: it met its friend (Taken) or ended without.
    void Mark(quint64 code, State state, qint64 nowMs);
    // A worker started again in `worker`'s place holds none of its predecessor's codes.
    void EndAllOf(int worker, qint64 nowMs);

private:
    Slot* Ways(quint64 code) const;

    Slot* slots_;
    size_t buckets_;
};
