#pragma once
#include <QString>
#include <sys/types.h>
#include <vector>

class BotReport;

// A process beside the host's workers (the router's, the figures'): forked now, it ends with
// its parent, whatever ends that, and holds none of `others`, the host's sockets. Returns 0 in
// the new process, its id in this one, -1 (with `failure` reported) where none could be made.
pid_t ForkKeeper(const std::vector<int>& others, BotReport& report, const QString& failure);
