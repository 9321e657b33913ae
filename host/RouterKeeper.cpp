/*
 * Runs the router's port mapping in a forked child with a Qt event loop of its own. The parent
 * returns at once with what ForkKeeper gave; the child goes on past that return, passes the
 * opening's messages to the report and stays in its loop until a signal comes.
 */
#include "host/RouterKeeper.h"
#include "computer/BotReport.h"
#include "host/KeeperProcess.h"
#include "core/SystemSignals.h"
#include "router/InternetOpening.h"

#include <QCoreApplication>
#include <csignal>
#include <unistd.h>

pid_t StartRouterKeeper(int port, BotReport& report, const std::vector<int>& others)
{
    // Whatever ends the host ends this too, and with it the mapping.
    if (const pid_t pid =
            ForkKeeper(others, report, QStringLiteral("процесс для роутера не запускается: роутер не спрошен"));
        pid != 0)
        return pid;
    int argc = 1;
    char name[] = "vihtol-bot";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SystemSignals systemSignals;
    InternetOpening::Options options;
    options.port = uint16_t(port);
    InternetOpening opening(options);
    QObject::connect(&opening, &InternetOpening::Told, &app,
                     [&report](const QString& entry) { report.Event(QString(), QString(entry).replace("\r\n", " ")); });
    // Close() has to be called here: _exit below runs no destructors, so `opening` would not get
    // to clean up by itself.
    QObject::connect(&systemSignals, &SystemSignals::Received, &app, [&] {
        opening.Close();
        app.exit(0);
    });
    opening.Open(InternetOpening::AnyRouter());
    _exit(app.exec());
}
