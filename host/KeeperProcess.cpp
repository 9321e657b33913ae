/*
 * Forks a child that the kernel sends SIGTERM when its parent dies.
 */
#include "host/KeeperProcess.h"
#include "computer/BotReport.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

pid_t ForkKeeper(const std::vector<int>& others, BotReport& report, const QString& failure)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        report.Failure(failure);
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl sends no signal; the changed parent id, compared with the
    // one taken before the fork, shows it.
    if (getppid() != parent)
        _exit(0);  // the parent went before the request took
    for (int fd : others)
        ::close(fd);
    return 0;
}
