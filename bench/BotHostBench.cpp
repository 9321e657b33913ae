// The bot host with many matches at once: its peers are the load generator's, on threads of
// their own, each answering the host's move at once; moves per second and the reply's median
// and p99. Against the limit of one core for the same work: a bare responder on epoll in plain
// C++, driven by the same generator. Then the same host at a human pace, and one honest match
// while strangers flood it, never read, idle and storm its port.
#include "BenchSupport.h"
#include "LoadGenerator.h"
#include "tests/LoopbackDial.h"

#include <QFile>
#include <algorithm>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <random>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct Server {
    QProcess process;
    Server(const QString& program, const QStringList& arguments, int port)
    {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        for (int i = 0; i < 500; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (probe.waitForConnected(100))
                return;
            QThread::msleep(10);
        }
    }
    ~Server()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
    // The most it was resident, in megabytes.
    double PeakMb() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return -1;
    }
};

QStringList BotArguments(int port)
{
    // easy: any free cell, as the bare responder takes the first; hard's search is a row of its own.
    return {"--port", QString::number(port), "--level", "easy", "--think", "0"};
}

LoadResult Load(const QString& program, const QStringList& arguments, int port, int matches, int paceMs = 0)
{
    Server server(program, arguments, port);
    LoadOptions o;
    o.port = port;
    o.matches = matches;
    o.paceMs = paceMs;
    o.seconds = paceMs > 0 ? 5 : 3;
    return RunLoad(o);
}

QString Figures(const LoadResult& r)
{
    return QStringLiteral("%1 moves/s, median %2 us, p99 %3 us")
        .arg(r.movesPerSecond, 0, 'f', 0)
        .arg(Median(r.replyMicros), 0, 'f', 0)
        .arg(Percentile(r.replyMicros, 99), 0, 'f', 0);
}

// One honest match for `seconds`, its every move timed.
LoadResult HonestMatch(int port, double seconds)
{
    LoadOptions o;
    o.port = port;
    o.matches = 1;
    o.threads = 1;
    o.seconds = seconds;
    return RunLoad(o);
}

QByteArray Moves(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "HOD" + QByteArray::number(1 + i % 9) + '\0';
    return bytes;
}

}  // namespace

// Every attack at once and for the whole run, the host on one core of its own and kept busy
// on it: floods of moves, peers that never read, matches that end as soon as they begin,
// connections that stay half-open, and garbage; one honest match beside them.
BenchRow MixedAttackRow()
{
    const int port = FreePort();
    const QString core = QString::number(QThread::idealThreadCount() - 1);
    Server bot(QStringLiteral("taskset"),
               QStringList{"-c", core, QStringLiteral(VIHTOL_BOT_BINARY)} + BotArguments(port), port);
    std::atomic<bool> stop{false};
    std::vector<std::thread> strangers;
    for (int i = 0; i < 4; ++i) {
        strangers.emplace_back([&] {  // pipelines moves without end, reading what comes back
            const int fd = DialLoopback(port, 2000);
            std::thread reader([&] {
                char sink[65536];
                while (!stop && ::recv(fd, sink, sizeof sink, 0) > 0) {
                }
            });
            ::send(fd, "infПоток\0", 14, MSG_NOSIGNAL);
            const QByteArray block = Moves(20000);
            while (!stop && ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL) > 0) {
            }
            ::shutdown(fd, SHUT_RDWR);
            reader.join();
            ::close(fd);
        });
        strangers.emplace_back([&] {  // sends and never reads, again and again
            const QByteArray block = Moves(20000);
            while (!stop) {
                const int fd = DialLoopback(port, 200);
                ::send(fd, "infГлухой\0", 16, MSG_NOSIGNAL);
                for (int k = 0;
                     k < 50 && !stop && ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL) > 0; ++k) {
                }
                ::close(fd);
            }
        });
    }
    for (int i = 0; i < 2; ++i) {
        strangers.emplace_back([&] {  // matches that end at once
            while (!stop)
                if (const int fd = DialLoopback(port, 200); fd >= 0) {
                    ::send(fd, "infНабег\0", 14, MSG_NOSIGNAL);
                    ::close(fd);
                }
        });
        strangers.emplace_back([&] {  // garbage: no terminator, then terminators alone
            std::mt19937 random(7);
            QByteArray junk(4096, Qt::Uninitialized);
            while (!stop) {
                const int fd = DialLoopback(port, 200);
                for (int k = 0; k < 20 && !stop; ++k) {
                    for (char& c : junk)
                        c = char(random() % 255 + 1);
                    if (k % 4 == 3)
                        junk.fill('\0');
                    if (::send(fd, junk.constData(), size_t(junk.size()), MSG_NOSIGNAL) <= 0)
                        break;
                }
                ::close(fd);
            }
        });
    }
    strangers.emplace_back([&] {  // half-open: a start of an introduction, then nothing
        std::vector<int> held;
        while (!stop) {
            const int fd = DialLoopback(port, 200);
            if (fd >= 0) {
                ::send(fd, "in", 2, MSG_NOSIGNAL);
                held.push_back(fd);
            }
            if (held.size() >= 2000) {
                for (int h : held)
                    ::close(h);
                held.clear();
            }
            QThread::usleep(200);
        }
        for (int h : held)
            ::close(h);
    });
    QThread::msleep(1000);  // the attack is at its height
    const LoadResult honest = HonestMatch(port, 10);
    stop = true;
    for (std::thread& t : strangers)
        t.join();
    BenchRow r;
    r.name = QStringLiteral("bot host under a mixed attack, one core");
    const double p99 = Percentile(honest.replyMicros, 99);
    r.ratio = p99 / 10000.0;  // against the 10 ms bound
    r.goal = QStringLiteral("p99 <=10 ms");
    r.met = honest.joined == 1 && !honest.replyMicros.empty() && p99 <= 10000.0;
    r.figures = Figures(honest)
        + QStringLiteral("; worst %1 us; the host at most %2 MB resident")
              .arg(honest.replyMicros.empty() ? 0.0
                                              : *std::max_element(honest.replyMicros.begin(), honest.replyMicros.end()),
                   0, 'f', 0)
              .arg(bot.PeakMb(), 0, 'f', 1);
    return r;
}

std::vector<BenchRow> BotHostRows()
{
    std::vector<BenchRow> rows;
    double ratioAt100 = 0;
    for (int n : {100, 1000, 10000}) {
        // The host and the anchor take turns, three runs each; the run with the median ratio counts.
        std::vector<std::pair<LoadResult, LoadResult>> runs;
        for (int i = 0; i < 3; ++i) {
            const int port = FreePort();
            LoadResult bare = Load(QStringLiteral(BARE_BOT_RESPONDER), {QString::number(port)}, port, n);
            const int port2 = FreePort();
            LoadResult ours = Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port2), port2, n);
            runs.emplace_back(std::move(ours), std::move(bare));
        }
        auto ratioOf = [](const std::pair<LoadResult, LoadResult>& run) {
            return run.second.movesPerSecond > 0 ? run.first.movesPerSecond / run.second.movesPerSecond : 0;
        };
        std::sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) { return ratioOf(a) < ratioOf(b); });
        const LoadResult& ours = runs[1].first;
        const LoadResult& bare = runs[1].second;
        BenchRow r;
        r.name = QStringLiteral("bot host, %1 matches").arg(n);
        r.ratio = ratioOf(runs[1]);
        if (n == 100)
            ratioAt100 = r.ratio;
        const bool last = n == 10000;
        r.goal = last ? QStringLiteral(">=0.5x, flat") : QStringLiteral(">=0.5x");
        r.met = ours.joined == n && bare.joined == n && r.ratio >= 0.5 && (!last || r.ratio >= 0.8 * ratioAt100);
        r.figures = Figures(ours) + QStringLiteral(" vs bare epoll responder ") + Figures(bare)
            + QStringLiteral("; 3 runs' ratios %1-%2x")
                  .arg(ratioOf(runs[0]), 0, 'f', 2)
                  .arg(ratioOf(runs[2]), 0, 'f', 2)
            + (last ? QStringLiteral("; %1x the ratio at 100").arg(r.ratio / ratioAt100, 0, 'f', 2) : QString())
            + (ours.joined < n ? QStringLiteral("; only %1 joined").arg(ours.joined) : QString());
        rows.push_back(r);
    }

    {
        const int port = FreePort();
        const LoadResult paced = Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, 10000, 1000);
        const int port2 = FreePort();
        const LoadResult bare = Load(QStringLiteral(BARE_BOT_RESPONDER), {QString::number(port2)}, port2, 10000, 1000);
        BenchRow r;
        r.name = QStringLiteral("bot host, 10000 at one move/s");
        const double p99 = Percentile(paced.replyMicros, 99);
        r.ratio = p99 / 5000.0;  // against the 5 ms bound
        r.goal = QStringLiteral("p99 <=5 ms");
        r.met = paced.joined == 10000 && p99 <= 5000.0;
        r.figures = Figures(paced) + QStringLiteral(" vs bare epoll responder ") + Figures(bare);
        rows.push_back(r);
    }

    {
        const int port = FreePort();
        Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port);
        std::atomic<bool> stop{false};
        std::vector<std::thread> strangers;
        strangers.emplace_back([&] {  // pipelines 20 MB of moves, reading what comes back
            const int fd = DialLoopback(port);
            std::thread reader([&] {
                char sink[65536];
                while (!stop && ::recv(fd, sink, sizeof sink, 0) != 0) {
                }
            });
            ::send(fd, "infПоток\0", 14, MSG_NOSIGNAL);
            const QByteArray block = Moves(20000);
            for (int i = 0; i < 200 && !stop; ++i)
                ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
            stop.wait(false);
            ::shutdown(fd, SHUT_RDWR);
            reader.join();
            ::close(fd);
        });
        strangers.emplace_back([&] {  // sends and never reads
            const int fd = DialLoopback(port);
            ::send(fd, "infГлухой\0", 16, MSG_NOSIGNAL);
            const QByteArray block = Moves(20000);
            while (!stop)
                ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
            ::close(fd);
        });
        strangers.emplace_back([&] {  // a thousand that say nothing
            std::vector<int> idle;
            for (int i = 0; i < 1000 && !stop; ++i)
                idle.push_back(DialLoopback(port));
            stop.wait(false);
            for (int fd : idle)
                if (fd >= 0)
                    ::close(fd);
        });
        strangers.emplace_back([&] {  // a storm of connects
            for (int i = 0; i < 5000 && !stop; ++i)
                if (const int fd = DialLoopback(port); fd >= 0)
                    ::close(fd);
        });
        const LoadResult honest = HonestMatch(port, 5);
        stop = true;
        stop.notify_all();
        for (std::thread& t : strangers)
            t.join();
        const double peak = bot.PeakMb();
        BenchRow r;
        r.name = QStringLiteral("bot host under attack, one honest match");
        const double p99 = Percentile(honest.replyMicros, 99);
        r.ratio = p99 / 10000.0;  // against the 10 ms bound
        r.goal = QStringLiteral("p99 <=10 ms, <=100 MB");
        r.met = honest.joined == 1 && !honest.replyMicros.empty() && p99 <= 10000.0 && peak > 0 && peak <= 100;
        r.figures = Figures(honest) + QStringLiteral("; the host at most %1 MB resident").arg(peak, 0, 'f', 1);
        rows.push_back(r);
    }
    return rows;
}
