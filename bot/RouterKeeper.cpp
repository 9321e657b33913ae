#include "bot/RouterKeeper.h"
#include "bot/BotReport.h"
#include "core/SystemSignals.h"
#include "router/RouterOpening.h"

#include <QCoreApplication>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

pid_t StartRouterKeeper(int port, BotReport& report, const std::vector<int>& others)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid < 0)
            report.Failure(QStringLiteral("процесс для роутера не запускается: роутер не спрошен"));
        return pid;
    }
    // Whatever ends the host ends this too, and with it the mapping.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(0);
    for (int fd : others)
        ::close(fd);
    int argc = 1;
    char name[] = "vihtol-bot";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SystemSignals systemSignals;
    RouterOpening::Options options;
    options.port = uint16_t(port);
    RouterOpening opening(options);
    QObject::connect(&opening, &RouterOpening::Told, &app,
                     [&report](const QString& entry) { report.Event(QString(), QString(entry).replace("\r\n", " ")); });
    QObject::connect(&systemSignals, &SystemSignals::Received, &app, [&] {
        opening.Close();
        app.exit(0);
    });
    opening.Open(RouterOpening::AnyRouter());
    _exit(app.exec());
}
