// A move's latency: two windows in one process, a click on one board until the other board
// shows the mark. Against a bare QTcpSocket ping over the same loopback, one way. In one
// process the mover's repaint runs before the other window reads, which on two machines it
// would not; the same moves between two windows never shown (nothing painted) are printed too.
#include "BenchSupport.h"
#include "app/MessageBoxes.h"
#include "app/frmMain.h"
#include "net/StreamSocket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kMoves = 1000;

std::vector<double> WindowMoves(bool shown)
{
    AlwaysYes boxes;
    frmMainOptions o;
    o.port = FreePort();
    o.boxes = &boxes;
    frmMain host(o);
    frmMain guest(o);  // cannot listen on the host's port: it connects instead
    if (shown) {
        host.show();
        guest.show();
    }
    guest.cmdConnect->click();
    SpinUntil([&] { return guest.lblInfo->text() == QStringLiteral("Пользователь согласился."); });
    std::vector<double> micros;
    QElapsedTimer t;
    while (int(micros.size()) < kMoves) {
        frmMain& mover = host.CanMove ? host : guest;
        frmMain& other = &mover == &host ? guest : host;
        int cell = 1;
        while (cell <= 9 && !mover.cmdC[cell]->text().isEmpty())
            ++cell;
        if (cell > 9 || !mover.CanMove)
            break;
        t.start();
        mover.cmdC[cell]->click();
        // The mark shows on the other board, or the move ended the game there.
        if (!SpinUntil([&] { return other.CanMove; }))
            break;
        micros.push_back(t.nsecsElapsed() / 1000.0);
    }
    return micros;
}

std::vector<double> BarePings()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket a;
    a.connectToHost(QHostAddress::LocalHost, server.serverPort());
    SpinUntil([&] { return server.hasPendingConnections() && a.state() == QAbstractSocket::ConnectedState; });
    QTcpSocket* b = server.nextPendingConnection();
    a.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    b->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    std::vector<double> micros;
    QElapsedTimer t;
    for (int i = 0; i < kMoves; ++i) {
        QTcpSocket& from = i % 2 ? *b : a;
        QTcpSocket& to = i % 2 ? a : *b;
        t.start();
        from.write("HOD5", 5);
        if (!SpinUntil([&] { return to.bytesAvailable() >= 5; }))
            break;
        micros.push_back(t.nsecsElapsed() / 1000.0);
        to.readAll();
    }
    return micros;
}

}  // namespace

BenchRow MoveLatencyRow()
{
    const std::vector<double> bare = BarePings();
    const std::vector<double> ours = WindowMoves(true);
    const std::vector<double> unpainted = WindowMoves(false);
    BenchRow r;
    r.name = QStringLiteral("move latency, %1 moves").arg(ours.size());
    r.ratio = Median(ours) / Median(bare);
    r.goal = QStringLiteral("median <=2x");
    r.met = int(ours.size()) == kMoves && r.ratio <= 2.0;
    r.figures = QStringLiteral("median %1 us, p99 %2 us vs bare one-way median %3 us, p99 %4 us;"
                               " not painted: median %5 us (%6x)")
                    .arg(Median(ours), 0, 'f', 0)
                    .arg(Percentile(ours, 99), 0, 'f', 0)
                    .arg(Median(bare), 0, 'f', 0)
                    .arg(Percentile(bare, 99), 0, 'f', 0)
                    .arg(Median(unpainted), 0, 'f', 0)
                    .arg(Median(unpainted) / Median(bare), 0, 'f', 2);
    return r;
}
