// The window's thread while the router's leave is given and withdrawn ten times against a router
// that grants the mapping and then stops answering (its daemon paused with SIGSTOP after each
// grant, continued before the next leave): the longest gap of the window's event loop. A router
// that never answered would grant nothing, and nothing would be left to remove.
#include "BenchSupport.h"
#include "window/LogBox.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kTimes = 10;
const QString kGoal = QStringLiteral("<=20 ms");

// Runs the event loop until `done`, at most `ms`; whether it came.
template <class Done> bool Until(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace

BenchRow LeaveGapRow()
{
    const QString name = QStringLiteral("leave given and withdrawn, %1 times").arg(kTimes);
    if (geteuid() != 0)
        return SkippedRow(name, kGoal, QStringLiteral("needs root for network namespaces"));
    QTemporaryDir scratch;
    const QString bed = QStringLiteral("vg%1").arg(getpid());
    // The router's test bed (miniupnpd between a home and an internet of the row's own); the
    // shell that made it leaves the daemon running and says its process.
    QProcess up;
    up.start(QStringLiteral("bash"),
             {QStringLiteral("-c"),
              QStringLiteral("scratch=%1; . %2; bed_up %3 >&2 && router_up 11.10.20.1 yes yes >&2 "
                             "&& echo $daemon")
                  .arg(scratch.path(), QStringLiteral(ROUTER_BED), bed)});
    up.waitForFinished(30000);
    const pid_t daemon = pid_t(QString::fromLatin1(up.readAllStandardOutput()).trimmed().toInt());
    const QString down = QStringLiteral("kill -CONT %1; kill %1; sleep 2; for n in home router inet; do ip netns del "
                                        "%2$n 2>/dev/null; done; true")
                             .arg(daemon)
                             .arg(bed);
    const int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int home = open(("/run/netns/" + bed + "home").toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    BenchRow r = SkippedRow(name, kGoal, QStringLiteral("the router's test bed could not be made"));
    // This thread alone enters the home: the window and the threads it starts are there.
    if (daemon > 0 && own >= 0 && home >= 0 && setns(home, CLONE_NEWNET) == 0) {
        qputenv("XDG_CONFIG_HOME", scratch.path().toLocal8Bit());
        frmMainOptions o;
        o.desktop = true;
        auto w = std::make_unique<frmMain>(o);
        w->show();
        // The window's own start-up (its first paint, what it defers to its first turns) is
        // over before the loop is timed: the row is of the leave alone.
        Until([] { return false; }, 1000);
        const QString opened = QStringLiteral("Роутер пропускает соперников из интернета.");
        const QString withdrawn = QStringLiteral("Соперника из интернета больше не ждем");
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = qMax(longest, sinceTick.nsecsElapsed() / 1000000);
            sinceTick.start();
        });
        bool complete = true;
        sinceTick.start();
        tick.start(1);
        for (int i = 1; i <= kTimes && complete; ++i) {
            ::kill(daemon, SIGCONT);
            w->GiveInternetLeave(true);
            complete = Until([&] { return w->txtLog->Text().count(opened) == i; }, 20000);
            ::kill(daemon, SIGSTOP);
            w->GiveInternetLeave(false);
            complete = complete && Until([&] { return w->txtLog->Text().count(withdrawn) == i; }, 20000);
        }
        tick.stop();
        ::kill(daemon, SIGCONT);
        w->close();
        w.reset();
        setns(own, CLONE_NEWNET);
        r = BenchRow();
        r.name = name;
        r.goal = kGoal;
        r.ratio = double(longest);
        r.met = complete && longest <= 20;
        r.figures = complete ? QStringLiteral("longest gap of the window's loop %1 ms").arg(longest)
                             : QStringLiteral("not measured: the router did not grant or the withdrawal was not told "
                                              "(longest gap so far %1 ms)")
                                   .arg(longest);
    }
    for (int fd : {own, home})
        if (fd >= 0)
            close(fd);
    QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), down});
    return r;
}
