// A chat flood: a client on another thread sends N "txt" lines over loopback, then "cls", and
// waits for the close. Against the least work that still shows every line: split each arrival
// on NUL, decode Windows-1251, append the arrival's lines to a bare QPlainTextEdit in one call.
#include "BenchSupport.h"
#include "app/frmMain.h"
#include "net/CodePage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray Flood(int n)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes += "txt" + codepage::Encode(SampleText(i)) + '\0';
    return bytes + QByteArray("cls", 4);
}

// Sends the flood with plain blocking calls and waits for the other end to close;
// returns the seconds from the first byte sent to the close, or a negative value on failure.
double SendAndWaitForClose(int port, const QByteArray& bytes, std::atomic<bool>& done)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    double seconds = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        QElapsedTimer t;
        t.start();
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t k = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (k <= 0)
                break;
            sent += k;
        }
        char sink[4096];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        seconds = t.nsecsElapsed() / 1e9;
    }
    ::close(fd);
    done = true;
    return seconds;
}

double Run(int port, const QByteArray& bytes)
{
    std::atomic<bool> done{false};
    double seconds = -1;
    std::thread client([&] { seconds = SendAndWaitForClose(port, bytes, done); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    client.join();
    return seconds;
}

// The bare reader.
struct BareReader {
    QTcpServer server;
    QPlainTextEdit edit;
    QTcpSocket* socket = nullptr;
    QByteArray tail;

    BareReader()
    {
        edit.setReadOnly(true);
        edit.resize(241, 153);
        edit.show();
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { Read(); });
        });
    }
    void Read()
    {
        QByteArray data = tail + socket->readAll();
        QStringList lines;
        bool close = false;
        qsizetype start = 0;
        for (qsizetype end; (end = data.indexOf('\0', start)) >= 0; start = end + 1) {
            const QByteArrayView piece(data.constData() + start, end - start);
            if (piece == "cls")
                close = true;
            else
                lines << codepage::Decode(piece.sliced(qMin<qsizetype>(3, piece.size())));
        }
        tail = data.mid(start);
        if (!lines.isEmpty())
            edit.appendPlainText(lines.join(u'\n'));
        if (close)
            socket->close();
    }
};

}  // namespace

std::vector<BenchRow> ChatFloodRows()
{
    // A flood is over in a fraction of a second: the median of five runs of each.
    return SizedRows(QStringLiteral("chat flood"), QStringLiteral("lines/s"), Better::Higher, 0.7, [](int n) {
        const QByteArray bytes = Flood(n);
        std::vector<double> bare, ours;
        for (int run = 0; run < 5; ++run) {
            if (!qEnvironmentVariableIsSet("NOBARE")) {
                BareReader reader;
                bare.push_back(n / Run(reader.server.serverPort(), bytes));
            }
            if (qgetenv("NOBARE").toInt() && qgetenv("NOBARE").toInt() != n) { ours.push_back(1); bare.push_back(1); continue; }
            frmMainOptions o;
            o.port = FreePort();
            frmMain w(o);
            w.show();
            QApplication::processEvents();
            ours.push_back(n / Run(o.port, bytes));
        }
        SizedFigures f;
        f.bare = Median(bare);
        f.ours = Median(ours);
        return f;
    });
}
