// A chat flood: a client on another thread sends N "txt" lines over loopback, then "cls", and
// waits for the close; a window's time also runs until its log has painted every line. Against the
// least work that still shows every line: split each arrival on NUL, decode Windows-1251,
// append the arrival's lines to a bare QPlainTextEdit in one call.
#include "BenchSupport.h"
#include "window/frmMain.h"
#include "window/LogBox.h"
#include "core/CodePage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <optional>
#include <chrono>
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

using Steady = std::chrono::steady_clock;

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

struct FloodTimes {
    std::atomic<qint64> connected{0};  // the first byte may go
    std::atomic<qint64> closed{0};     // the other end closed, or the attempt failed
    std::atomic<bool> ok{false};
};

// Sends the flood with plain blocking calls and waits for the other end to close.
void SendAndWaitForClose(int port, const QByteArray& bytes, FloodTimes& times)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        times.connected = NowNs();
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
        times.ok = sent == bytes.size();
    }
    ::close(fd);
    times.closed = NowNs();
}

// Records when the log last painted with nothing left to show.
struct ShownWatch : QObject {
    LogBox* log;
    qint64 shown = 0;
    explicit ShownWatch(LogBox* l) : log(l) { log->viewport()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !log->HasPending())
            shown = NowNs();
        return false;
    }
};

// Seconds from the first byte sent until the close came back and, for a window, its log has
// painted every line (the window brings the log up to date after the turn that closed).
double Run(int port, const QByteArray& bytes, LogBox* log = nullptr)
{
    FloodTimes times;
    std::optional<ShownWatch> watch;
    if (log)
        watch.emplace(log);
    std::thread client([&] { SendAndWaitForClose(port, bytes, times); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The window logs the match's end after the close, so a paint follows it; the
        // fallback only keeps a window that logged nothing from holding the run up.
        const bool shown = !watch || watch->shown >= times.closed
            || (!watch->log->HasPending() && NowNs() - times.closed > 200'000'000);
        if (times.closed != 0 && shown)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    client.join();
    if (!times.ok)
        return -1;
    return (std::max<qint64>(times.closed, watch ? watch->shown : 0) - times.connected) / 1e9;
}

// The bare reader.
struct BareReader {
    QTcpServer server;
    QPlainTextEdit edit;
    QTcpSocket* socket = nullptr;
    QByteArray tail;

    BareReader()
    {
        ShowBareLog(edit);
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
            {
                BareReader reader;
                bare.push_back(n / Run(reader.server.serverPort(), bytes));
            }
            frmMainOptions o;
            o.port = FreePort();
            frmMain w(o);
            w.show();
            QApplication::processEvents();
            ours.push_back(n / Run(o.port, bytes, w.txtLog));
        }
        SizedFigures f;
        f.bare = Median(bare);
        f.ours = Median(ours);
        return f;
    });
}
