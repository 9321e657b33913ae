// vihtol-bot: the computer as a player on the game's own protocol, with no window.
#include "core/SystemSignals.h"
#include "bot/BotHost.h"
#include "desktop/DesktopNotification.h"
#include "bot/GuestLink.h"
#include "desktop/LocalWindow.h"
#include "bot/BotOptions.h"
#include "bot/BotReport.h"
#include "core/Clock.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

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

}  // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);  // a peer that vanished is reported by the socket, not by a signal
    // The GLib event dispatcher pays on every turn for every notifier and timer it holds; Qt's
    // own does not. Set for this application object only, so that nothing started later
    // inherits it.
    const bool glibChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!glibChosen)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!glibChosen)
        qunsetenv("QT_NO_GLIB");

    const ParsedBotOptions parsed = ParseBotOptions(app.arguments().mid(1));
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

    // Ctrl+C and a stop by the system end it cleanly: what is queued is sent, every connection closed.
    SystemSignals systemSignals;

    if (options.host.isEmpty()) {
        RaiseDescriptorLimit();
        BotHost host(options);
        if (!host.Listen()) {
            const SystemClock clock;
            const BotReport report(clock);
            report.Failure(QStringLiteral("порт %1 занят или недоступен: на нем уже ждет другая программа "
                                          "(может быть, Вихтоль). Другой порт: --port N.")
                               .arg(options.port));
            return 1;
        }
        QObject::connect(&systemSignals, &SystemSignals::Received, &host, &BotHost::Stop);
        QObject::connect(&host, &BotHost::Finished, &app, &QCoreApplication::exit);
        return app.exec();
    }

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
    QObject::connect(&guest, &GuestLink::Finished, &app, &QCoreApplication::exit);
    QObject::connect(&systemSignals, &SystemSignals::Received, &guest, &GuestLink::Stop);
    guest.Connect(retryForMs);
    return app.exec();
}
