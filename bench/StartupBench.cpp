// Start-up: from process start until the window is up and the port answers. A knock sends
// "cls" and waits for the close, which only a running event loop gives. The real vihtol against
// a bare Qt Widgets program that shows one window and listens.
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace {

constexpr int kRuns = 10;

double MillisUntilAnswered(const QString& program)
{
    QTemporaryDir config;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, QStringList());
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
    std::vector<double> ours, bare;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(MillisUntilAnswered(QStringLiteral(BARE_PROGRAM)));
        ours.push_back(MillisUntilAnswered(QStringLiteral(VIHTOL_BINARY)));
    }
    BenchRow r;
    r.name = QStringLiteral("start-up, median of %1").arg(kRuns);
    r.ratio = Median(ours) / Median(bare);
    r.goal = QStringLiteral("<=1.3x");
    r.met = Median(ours) > 0 && r.ratio <= 1.3;
    r.figures = QStringLiteral("%1 ms vs bare %2 ms").arg(Median(ours), 0, 'f', 1).arg(Median(bare), 0, 'f', 1);
    return r;
}
