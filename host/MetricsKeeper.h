#pragma once
#include <sys/types.h>
#include <vector>

class BotReport;
struct HostShared;

// The host's figures for an operator's scraper: GET /metrics on `listener` (a listening
// socket), served by a process of its own beside the workers, so that a slow or hostile
// scraper costs the matches nothing. libmicrohttpd bounds what a scraper may take: a few
// connections, two from one address, five seconds, 32 KiB a connection; anything but
// GET /metrics is answered 404 or 405. It ends on SIGTERM, SIGINT or SIGHUP, or with its
// parent. It closes `others`, the host's sockets that are not its own. Returns its process id,
// or -1.
pid_t StartMetricsKeeper(int listener, const HostShared* shared, int workers, BotReport& report,
                         const std::vector<int>& others);
