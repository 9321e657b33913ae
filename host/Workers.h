#pragma once
#include <functional>

class BotReport;
struct HostShared;

// A host of several workers is several processes: matches share nothing, each process has a
// table of descriptors of its own (a process may hold only so many), and one that crashes takes
// only its own matches with it.
//
// Runs `work(index)` in `count` child processes and waits for them. SIGTERM, SIGINT and SIGHUP
// are handed on to every worker, which ends its matches as Stop does; a worker killed by a
// signal while the host was not stopping is started again, on the same sockets, so that the
// connections waiting there are served. A worker whose supervisor dies ends as on SIGTERM.
// Every few seconds it tells the service manager the host's figures, summed from `shared`
// (where given): only the main process is heard. Returns 0 when every worker ended well, else 1.
int SuperviseWorkers(int count, const std::function<int(int index)>& work, BotReport& report,
                     HostShared* shared = nullptr);

// The processors this process may run on: the default count of workers.
int CoresAvailable();
