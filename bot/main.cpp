// vihtol-bot: the computer as a player on the game's own protocol, with no window.
#include "app/SystemSignals.h"
#include "bot/BotHost.h"
#include "bot/BotMatch.h"
#include "bot/BotOptions.h"
#include "bot/BotReport.h"
#include "log/Clock.h"
#include "net/StreamSocket.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);  // a peer that vanished is reported by the socket, not by a signal
    QCoreApplication app(argc, argv);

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

    SystemClock clock;
    BotReport report(clock);
    std::mt19937 random(options.seed ? *options.seed : std::random_device{}());
    const BotMatch::Context context{options, report, clock, random};
    // Ctrl+C and a stop by the system end it cleanly: what is queued is sent, every connection closed.
    SystemSignals systemSignals;

    if (options.host.isEmpty()) {
        BotHost host(context);
        if (!host.Listen()) {
            report.Failure(QStringLiteral("порт %1 занят или недоступен: на нем уже ждет другая программа "
                                          "(может быть, Вихтоль). Другой порт: --port N.")
                               .arg(options.port));
            return 1;
        }
        QObject::connect(&systemSignals, &SystemSignals::Received, &host, &BotHost::Stop);
        QObject::connect(&host, &BotHost::Finished, &app, &QCoreApplication::exit);
        return app.exec();
    }

    BotMatch match(context, new StreamSocket, false, PeerName(options.host, options.port));
    int status = 0;
    QObject::connect(&match, &BotMatch::Ended, [&status](int s) { status = s; });
    QObject::connect(&match, &BotMatch::Finished, &app, [&] { app.exit(status); });
    QObject::connect(&systemSignals, &SystemSignals::Received, &match, &BotMatch::Stop);
    match.Connect();
    return app.exec();
}
