#pragma once
#include <vector>

// Honest peers of a host, in plain C++ on threads of their own so that they are not the side
// that saturates: each introduces itself, then answers every move of the host with a move of
// its own, at once or at a pace; every game by the rules, X changing hands.
struct LoadOptions {
    int port = 0;
    int matches = 100;
    int threads = 4;
    int paceMs = 0;      // 0: answer at once; else one move of each peer per paceMs
    double seconds = 3;  // measured, after every peer has joined and a warm-up
    double warmUpSeconds = 1;
};

struct LoadResult {
    int joined = 0;                   // peers whose introduction was answered
    double movesPerSecond = 0;        // the host's answers
    std::vector<double> replyMicros;  // from a move of ours to the host's answer
};

LoadResult RunLoad(const LoadOptions& options);
