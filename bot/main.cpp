// vihtol-bot: the computer as a player on the game's own protocol, with no window.
#include "core/SystemSignals.h"
#include "host/BotHost.h"
#include "host/Handoff.h"
#include "host/HostShared.h"
#include "host/MetricsKeeper.h"
#include "desktop/DesktopNotification.h"
#include "computer/GuestLink.h"
#include "desktop/LocalWindow.h"
#include "computer/BotOptions.h"
#include "computer/BotReport.h"
#include "host/ListeningSockets.h"
#include "host/RouterKeeper.h"
#include "host/ServiceManager.h"
#include "host/Workers.h"
#include "core/Clock.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A host serves as many strangers as the system lets it hold open.
void RaiseDescriptorLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The GLib event dispatcher pays on every turn for every notifier and timer it holds; Qt's
// own does not. Set for this application object only, so that nothing started later inherits it.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char* argv[])
{
    const bool glibChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!glibChosen)
        qputenv("QT_NO_GLIB", "1");
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    if (!glibChosen)
        qunsetenv("QT_NO_GLIB");
    return app;
}

// One host, or one worker of several, serving on `listeners` until it is stopped.
int ServeHost(int& argc, char* argv[], const BotOptions& options, WorkerPlace place, std::vector<int> listeners,
              bool shared)
{
    const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv);
    // Ctrl+C and a stop by the system end it cleanly: what is queued is sent, every connection closed.
    SystemSignals systemSignals;
    BotHost host(options, place);
    host.ServeOn(std::move(listeners), shared);
    const bool alone = place.workers == 1;
    QObject::connect(&systemSignals, &SystemSignals::Received, &host, [&host, alone] {
        if (alone)
            NotifyServiceManager("STOPPING=1");
        host.Stop();
    });
    QObject::connect(&host, &BotHost::Finished, app.get(), &QCoreApplication::exit);
    if (alone)
        NotifyServiceManager("READY=1");
    return app->exec();
}

// The host: on the sockets the service manager handed in, else on its own; one process, or a
// process a worker.
int RunHost(int& argc, char* argv[], const BotOptions& options)
{
    RaiseDescriptorLimit();
    const SystemClock clock;
    BotReport report(clock);
    const int workers = options.once ? 1 : options.workers == 0 ? CoresAvailable() : options.workers;
    std::vector<std::vector<int>> sockets;  // each worker's
    std::vector<std::string> othersHanded;
    std::vector<int> metricsHanded;
    const std::vector<int> handed = HandedSockets(&othersHanded, &metricsHanded);
    for (const std::string& name : othersHanded)
        report.Failure(
            QStringLiteral("сокет «%1» от systemd не для игры: закрыт").arg(Printable(QString::fromStdString(name))));
    if (!handed.empty()) {
        sockets.assign(size_t(workers), handed);
    } else if (workers == 1) {
        if (const int fd = ListenOn(options.port); fd >= 0)
            sockets.push_back({fd});
    } else {
        for (int fd : ListenGroup(options.port, workers))
            sockets.push_back({fd});
    }
    if (sockets.empty()) {
        report.Failure(QStringLiteral("порт %1 занят или недоступен: на нем уже ждет другая программа "
                                      "(может быть, Вихтоль). Другой порт: --port N.")
                           .arg(options.port));
        return 1;
    }
    const bool shared = !handed.empty() && workers > 1;
    // Mapped before the workers are forked: the host's limits and figures, for them all.
    HostShared* state = HostShared::Create();
    // The figures for a scraper, served by a process of its own; the listener is closed here,
    // so that no worker holds it.
    int metrics = metricsHanded.empty() ? -1 : metricsHanded.front();
    for (size_t i = 1; i < metricsHanded.size(); ++i)
        ::close(metricsHanded[i]);
    if (metrics < 0 && options.metrics) {
        metrics = ListenOnAddress(options.metrics->first, options.metrics->second);
        if (metrics < 0)
            report.Failure(QStringLiteral("адрес метрик %1 занят или недоступен: метрики не обслуживаются")
                               .arg(PeerName(options.metrics->first.toString(), options.metrics->second)));
    }
    // The keepers beside the workers hold none of the host's sockets: the game's stay the
    // workers' alone, and the figures' the metrics keeper's.
    std::vector<int> keepersClose = handed;
    for (const std::vector<int>& own : sockets)
        keepersClose.insert(keepersClose.end(), own.begin(), own.end());
    if (metrics >= 0 && state)
        StartMetricsKeeper(metrics, state, workers, report, keepersClose);
    if (metrics >= 0)
        keepersClose.push_back(metrics);
    if (options.openRouter) {
        // Asking the router for a socket handed in would open whatever the service manager
        // listens for; its packaged unit has no network to reach a router with anyway.
        if (!handed.empty())
            report.Failure(QStringLiteral("--open-router не для сокетов от systemd: роутер не спрошен"));
        else
            StartRouterKeeper(options.port, report, keepersClose);  // it ends with this process
    }
    if (metrics >= 0)
        ::close(metrics);
    if (workers == 1)
        return ServeHost(argc, argv, options, {0, 1, state}, sockets.front(), false);
    // Made after the keepers have forked, so that only the workers hold them.
    const std::optional<Handoffs> handoffs = options.meetings ? Handoffs::Make(workers) : std::nullopt;
    return SuperviseWorkers(
        workers,
        [&](int index) {
            if (!shared) {  // a worker keeps its own socket of the group
                for (size_t i = 0; i < sockets.size(); ++i) {
                    if (int(i) != index)
                        ::close(sockets[i].front());
                }
            }
            return ServeHost(argc, argv, options, {index, workers, state, handoffs ? &*handoffs : nullptr},
                             sockets[size_t(index)], shared);
        },
        report, state);
}

}  // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);  // a peer that vanished is reported by the socket, not by a signal
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ParsedBotOptions parsed = ParseBotOptions(arguments);
    if (!parsed.error.isEmpty()) {
        std::fputs(("vihtol-bot: " + parsed.error + "\nСправка: vihtol-bot --help\n").toUtf8().constData(), stderr);
        return 2;
    }
    if (parsed.help) {
        std::fputs(BotUsage().toUtf8().constData(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::fputs(("vihtol-bot " + BotVersion() + '\n').toUtf8().constData(), stdout);
        return 0;
    }
    const BotOptions& options = parsed.options;
    if (options.dialAddress.isEmpty())
        return RunHost(argc, argv, options);

    const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv);
    SystemSignals systemSignals;
    SystemClock clock;
    BotReport report(clock);
    std::mt19937 random(options.seed ? *options.seed : std::random_device{}());
    const BotMatch::Context context{options, report, clock, random};
    int retryForMs = 0;
    if (options.window) {
        QString found;
        switch (FindOrStartLocalWindow(&found)) {
        case LocalWindow::InMatch:
            report.Event(QString(), QStringLiteral("Окно Вихтоля занято матчем: компьютер не подключается"));
            NotifyDesktop(QStringLiteral("Сейчас идет матч: сыграть с компьютером можно, когда он закончится."));
            return 0;
        case LocalWindow::Failed:
            report.Failure(QStringLiteral("окно Вихтоля не найдено и не запускается."));
            return 1;
        case LocalWindow::Started:
            report.Event(QString(), QStringLiteral("Окно Вихтоля открывается"));
            retryForMs = 10000;  // the new window listens once it is up
            break;
        case LocalWindow::Stranger:
            report.Failure(QStringLiteral("имя окна Вихтоля на сессионной шине держит другая программа (") + found
                           + QStringLiteral("): компьютер не подключается."));
            return 1;
        case LocalWindow::Waiting:
            break;
        }
    }
    GuestLink guest(context);
    QObject::connect(&guest, &GuestLink::Finished, app.get(), &QCoreApplication::exit);
    QObject::connect(&systemSignals, &SystemSignals::Received, &guest, &GuestLink::Stop);
    guest.Connect(retryForMs);
    return app->exec();
}
