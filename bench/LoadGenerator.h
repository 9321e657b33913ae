#pragma once
#include <functional>
#include <vector>

// Honest peers of a host, in plain C++ on threads of their own so that they are not the side
// that saturates: each introduces itself, then answers every move of the host with a move of
// its own, at once or at a pace; every game by the rules, X changing hands.
struct LoadOptions {
    int port = 0;
    int matches = 100;
    int threads = 4;
    int paceMs = 0;         // 0: answer at once; else one move of each peer per paceMs
    int answerAfterMs = 0;  // else: each move of ours this long after the host's
    double seconds = 3;     // measured, after every peer has joined and a warm-up
    double warmUpSeconds = 1;
    std::vector<int> cpus;    // the processors the peers' threads run on; empty: any
    unsigned sourceIp = 0;    // the loopback address the peers dial from (host order); 0: any
    double joinSeconds = 30;  // how long the peers may take to be answered
    // Called as the measured time begins and as it ends, to measure the host over the same time.
    std::function<void()> onMeasuring, onMeasured;
};

struct LoadResult {
    int joined = 0;                   // peers whose introduction was answered
    double movesPerSecond = 0;        // every move the host sent
    std::vector<double> replyMicros;  // from a move of ours to the host's answer
    // Moves of ours, made while measuring, that the host had not answered a second after.
    long long unanswered = 0;
};

LoadResult RunLoad(const LoadOptions& options);
