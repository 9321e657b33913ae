#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The two ends of one stream, as sockets of ours: joined through a relay, or directly.
struct EndPair {
    int first = -1;
    int second = -1;
};

// Both ends of many pairs playing flat out, in plain C++ on threads of their own so that they
// are not the side that saturates: the first end of each pair serves one small message, and each
// end answers every message of the other's at once, so that each pair keeps one in flight.
// Takes the ends (non-blocking from then on) and closes them when it ends.
class FlatOutPlay {
public:
    static constexpr int kMessageBytes = 5;

    FlatOutPlay(const std::vector<EndPair>& pairs, const std::vector<int>& cpus);
    ~FlatOutPlay();
    FlatOutPlay(const FlatOutPlay&) = delete;
    FlatOutPlay& operator=(const FlatOutPlay&) = delete;

    // The messages the ends have received so far, and the processor time each thread has spent.
    struct Reading {
        long long messages = 0;
        std::vector<double> threadSeconds;
        std::chrono::steady_clock::time_point at;
    };
    Reading Read() const;

private:
    struct Thread;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Thread>> threads_;
};

// Between two readings: messages a second, and the busiest thread's share of its processor.
double MessagesPerSecond(const FlatOutPlay::Reading& from, const FlatOutPlay::Reading& to);
double BusiestThread(const FlatOutPlay::Reading& from, const FlatOutPlay::Reading& to);

// One pair at a human pace, on a thread pinned to `cpu`, for `seconds`: each end sends a
// message every `paceMs` (the two half a pace out of step), each carrying the moment it was sent
// by the one clock both ends read. The one-way delay of each message, in microseconds, by the
// window (of `windows` equal ones) it arrived in. Takes the ends and closes them.
std::vector<std::vector<double>> PlayPaced(EndPair pair, int paceMs, double seconds, int windows, int cpu);
