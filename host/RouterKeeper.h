#pragma once
#include <sys/types.h>
#include <vector>

class BotReport;

// The host's --open-router: a process of its own beside the host's, so that the router is
// asked once for the host however many workers it has, and the workers' loops never wait on
// it. It asks the home router to let `port` in, reports what the router said, renews the
// lease, and removes the mapping when it is told to stop (SIGTERM, SIGINT, SIGHUP) or its
// parent ends. It closes `others`, the host's sockets. Returns its process id, or -1.
pid_t StartRouterKeeper(int port, BotReport& report, const std::vector<int>& others);
