/*
 * Forks the worker processes, then stays in one loop that waits for signals, hands a stop on to
 * the workers and collects those that end. The table of pids drives it: a slot holds a positive
 * pid while its worker has not been collected, and the loop ends once no slot does. Starting and
 * restarting share one lambda, so a new worker takes over the index of the one it replaces.
 */
#include "host/Workers.h"
#include "computer/BotReport.h"
#include "host/HostShared.h"
#include "host/HostStatus.h"
#include "host/ServiceManager.h"

#include <QString>
#include <csignal>
#include <ctime>
#include <optional>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int CoresAvailable()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        return qMax(1, CPU_COUNT(&cpus));
    // sysconf gives -1 on failure, which the maximum turns into 1.
    return qMax(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

int SuperviseWorkers(int count, const std::function<int(int index)>& work, BotReport& report, HostShared* shared)
{
    sigset_t watched, before;
    sigemptyset(&watched);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&watched, s);
    // Blocked before the first fork, so a signal that comes between two waits stays pending for
    // sigtimedwait instead of taking its default action.
    sigprocmask(SIG_BLOCK, &watched, &before);

    std::vector<pid_t> workers(size_t(count), -1);
    std::vector<timespec> startedAt(static_cast<size_t>(count));
    const auto start = [&](int index) {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // A worker whose supervisor is gone, killed or crashed, ends its matches and exits
            // rather than holding the port for nobody to supervise.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal covers only a parent that dies after prctl; one that died earlier
            // shows here as a changed parent pid.
            if (getppid() != parent)
                _exit(0);
            // The child inherits the blocked mask; left in place, it would keep a SIGTERM pending.
            sigprocmask(SIG_SETMASK, &before, nullptr);
            _exit(work(index));
        }
        workers[size_t(index)] = pid;
        clock_gettime(CLOCK_MONOTONIC, &startedAt[size_t(index)]);
        if (pid < 0)
            report.Failure(QStringLiteral("процесс %1 не запускается").arg(index + 1));
    };
    for (int i = 0; i < count; ++i)
        start(i);
    NotifyServiceManager("READY=1");

    bool stopping = false;
    int status = 0;
    const auto alive = [&] {
        for (pid_t pid : workers) {
            if (pid > 0)
                return true;
        }
        return false;
    };
    std::optional<StatusTeller> teller;  // where the workers share a block to sum
    if (shared)
        teller.emplace(*shared);
    while (alive()) {
        siginfo_t info{};
        const timespec tick{1, 0};
        // The one-second limit lets the figures be told even when no signal comes.
        const int signal = sigtimedwait(&watched, &info, &tick);
        if (teller)
            teller->Tell(HostShared::NowMs());
        if (signal < 0)
            continue;
        if (signal != SIGCHLD) {
            if (!stopping)
                NotifyServiceManager("STOPPING=1");
            stopping = true;
            for (pid_t pid : workers) {
                if (pid > 0)
                    kill(pid, SIGTERM);
            }
            continue;
        }
        int wstatus = 0;
        pid_t pid = 0;
        // Pending SIGCHLDs merge into one: if three workers die together, a single signal may
        // arrive, so this collects until none is left.
        while ((pid = waitpid(-1, &wstatus, WNOHANG)) > 0) {
            int index = -1;
            for (size_t i = 0; i < workers.size(); ++i) {
                if (workers[i] == pid)
                    index = int(i);
            }
            if (index < 0)
                continue;
            workers[size_t(index)] = -1;
            if (WIFEXITED(wstatus)) {
                // A worker that exits by itself is not started again, whatever its code; a nonzero
                // one only makes the result 1.
                if (WEXITSTATUS(wstatus) != 0)
                    status = 1;
                continue;
            }
            if (stopping) {
                status = 1;
                continue;
            }
            report.Failure(QStringLiteral("процесс %1 прерван сигналом %2: запускается снова")
                               .arg(index + 1)
                               .arg(WTERMSIG(wstatus)));
            // A worker that dies at once would otherwise be started again as fast as it dies.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - startedAt[size_t(index)].tv_sec < 1) {
                const timespec pause{1, 0};
                nanosleep(&pause, nullptr);
            }
            start(index);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return status;
}
