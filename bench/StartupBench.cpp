// Start-up: from process start until the window is up and the port answers. A knock sends
// "cls" and waits for the close, which only a running event loop gives. The real vihtol against
// a bare Qt Widgets program that shows the same controls as plain widgets and listens; a bare
// window with one line of text is printed beside it.
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Program and anchors take turns, and the median of the runs' own ratios counts, so that a
// slow spell of the machine weighs on both sides of a ratio alike.
constexpr int kRuns = 31;

bool PortAnswers()
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, 2100);
    return s.waitForConnected(300);
}

// `settings`: the program's settings file, where it starts with some.
double MillisUntilAnswered(const QString& program, const QStringList& arguments = {}, const QByteArray& settings = {})
{
    QTemporaryDir config;
    if (!settings.isEmpty()) {
        QDir(config.path()).mkpath(QStringLiteral("vihtol"));
        QFile ini(config.path() + QStringLiteral("/vihtol/vihtol.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(settings);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    double millis = -1;
    while (t.elapsed() < 20000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, 2100);
        if (s.waitForConnected(1000)) {
            s.write("cls", 4);
            s.waitForBytesWritten(1000);
            while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(2000))
                s.readAll();
            if (s.state() != QAbstractSocket::ConnectedState || s.waitForDisconnected(2000)) {
                millis = t.nsecsElapsed() / 1e6;
                break;
            }
        }
        QThread::usleep(200);
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(5000))
        p.kill();
    p.waitForFinished(5000);
    return millis;
}

// The runs of a start-up row: ours (with `settings`) against the bare program with the same
// controls, in turns.
BenchRow MeasureStartup(const QString& name, const QByteArray& settings)
{
    BenchRow r;
    r.name = name;
    r.goal = QStringLiteral("<=1.3x");
    if (PortAnswers()) {
        r.figures = QStringLiteral("not measured: something already listens on port 2100");
        return r;
    }
    std::vector<double> ours, bare, label, ratios;
    bool complete = true;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(MillisUntilAnswered(QStringLiteral(BARE_PROGRAM), {QStringLiteral("--window")}));
        label.push_back(MillisUntilAnswered(QStringLiteral(BARE_PROGRAM), {QStringLiteral("Вихтоль")}));
        ours.push_back(MillisUntilAnswered(QStringLiteral(VIHTOL_BINARY), {}, settings));
        complete = complete && ours.back() > 0 && bare.back() > 0;
        ratios.push_back(ours.back() / bare.back());
    }
    r.ratio = Median(ratios);
    r.met = complete && r.ratio <= 1.3;
    r.figures = QStringLiteral("%1 ms vs the same controls bare %2 ms (a bare window with one label %3 ms, %4x)")
                    .arg(Median(ours), 0, 'f', 1)
                    .arg(Median(bare), 0, 'f', 1)
                    .arg(Median(label), 0, 'f', 1)
                    .arg(Median(ours) / Median(label), 0, 'f', 2);
    return r;
}

bool Shell(const QString& script)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-e"), QStringLiteral("-c"), script}) == 0;
}

}  // namespace

BenchRow StartupRow()
{
    return MeasureStartup(QStringLiteral("start-up, median of %1").arg(kRuns), {});
}

BenchRow StartupWithLeaveRow()
{
    const QString name = QStringLiteral("start-up asking a router, %1").arg(kRuns);
    if (geteuid() != 0)
        return SkippedRow(name, QStringLiteral("<=1.3x"), QStringLiteral("needs root for a network namespace"));
    // A network namespace of the row's own, its default route to a neighbour that runs no router
    // daemon: the leave's requests go there and nowhere else. Both programs run in it.
    const QString home = QStringLiteral("vb%1home").arg(getpid()), gateway = QStringLiteral("vb%1gw").arg(getpid());
    const QString down =
        QStringLiteral("ip netns del %1 2>/dev/null; ip netns del %2 2>/dev/null; true").arg(home, gateway);
    const bool made = Shell(QStringLiteral("ip netns add %1; ip netns add %2; ip -n %1 link set lo up;"
                                           "ip link add b0 netns %1 type veth peer name b1 netns %2;"
                                           "ip -n %1 addr add 192.168.77.2/24 dev b0; ip -n %1 link set b0 up;"
                                           "ip -n %2 addr add 192.168.77.1/24 dev b1; ip -n %2 link set b1 up;"
                                           "ip -n %1 route add default via 192.168.77.1")
                                .arg(home, gateway));
    const int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int theirs = open(("/run/netns/" + home).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    BenchRow r;
    // This thread alone enters it: the programs it starts, and its probes of their port, are there.
    if (made && own >= 0 && theirs >= 0 && setns(theirs, CLONE_NEWNET) == 0) {
        r = MeasureStartup(name, "[Internet]\nRouter=*\n");
        setns(own, CLONE_NEWNET);
    } else {
        r = SkippedRow(name, QStringLiteral("<=1.3x"), QStringLiteral("the network namespace could not be made"));
    }
    for (int fd : {own, theirs})
        if (fd >= 0)
            close(fd);
    Shell(down);
    return r;
}
