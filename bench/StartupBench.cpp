// Start-up: from process start until the window is up and the port answers. A knock sends
// "cls" and waits for the close, which only a running event loop gives. The real vihtol against
// a bare Qt Widgets program that shows the same controls as plain widgets and listens; a bare
// window with one line of text is printed beside it.
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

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

double MillisUntilAnswered(const QString& program, const QStringList& arguments = {})
{
    QTemporaryDir config;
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

}  // namespace

BenchRow StartupRow()
{
    BenchRow r;
    r.name = QStringLiteral("start-up, median of %1").arg(kRuns);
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
        ours.push_back(MillisUntilAnswered(QStringLiteral(VIHTOL_BINARY)));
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
