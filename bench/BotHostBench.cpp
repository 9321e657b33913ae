// The bot host with many matches at once: its peers are the load generator's, on threads of
// their own, each answering the host's move at once; moves per second and the reply's median
// and p99. Against the limit of one core for the same work: a bare responder on epoll in plain
// C++, driven by the same generator, the host and the anchor each pinned to one core and the
// generator to others. Then the host's own processor time a move, several workers against one,
// a hundred thousand matches at a human pace, newcomers beside a busy host, and one honest
// match while strangers flood it, never read, idle and storm its port.
#include "BenchSupport.h"
#include "LoadGenerator.h"
#include "Server.h"
#include "tests/LoopbackDial.h"
#include "tests/ResidentMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <algorithm>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <random>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The hosts' ports and the figures', below the range the generators' own dials take.
constexpr int kHostPorts = 23600, kMetricsPorts = 23500;

// While it lives, this thread and those it starts keep off the last processor, the host's
// alone: attackers sharing it would measure the scheduler, not the host.
class OffTheHostsCore {
public:
    OffTheHostsCore()
    {
        pthread_getaffinity_np(pthread_self(), sizeof before_, &before_);
        cpu_set_t others;
        CPU_ZERO(&others);
        for (int cpu = 0; cpu < Cores() - 1; ++cpu)
            CPU_SET(cpu, &others);
        pthread_setaffinity_np(pthread_self(), sizeof others, &others);
    }
    ~OffTheHostsCore() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }
    OffTheHostsCore(const OffTheHostsCore&) = delete;
    OffTheHostsCore& operator=(const OffTheHostsCore&) = delete;

private:
    cpu_set_t before_;
};

QStringList BotArguments(int port, const QStringList& more = {})
{
    // easy: a free cell at random, as the bare responder plays; hard's search is a row of its own.
    return QStringList{"--port", QString::number(port), "--level", "easy", "--think", "0", "--no-announce"} + more;
}

// One run: the host pinned to `hostCores`, the generator's threads to `loadCores`. `userMicros`,
// when asked for, gets the host's own processor time a move it sent; `cpuMicros` that and the
// kernel's on its behalf.
LoadResult Load(const QString& program, const QStringList& arguments, int port, int matches, const QString& hostCores,
                const std::vector<int>& loadCores, int paceMs = 0, double* userMicros = nullptr,
                double* cpuMicros = nullptr)
{
    Server server(program, arguments, port, hostCores);
    LoadOptions o;
    o.port = port;
    o.matches = matches;
    o.paceMs = paceMs;
    o.seconds = paceMs > 0 ? 5 : 3;
    o.cpus = loadCores;
    o.threads = int(loadCores.size());
    double before = 0, after = 0, cpuBefore = 0, cpuAfter = 0;
    o.onMeasuring = [&] {
        before = server.UserSeconds();
        cpuBefore = server.UserSeconds(true);
    };
    o.onMeasured = [&] {
        after = server.UserSeconds();
        cpuAfter = server.UserSeconds(true);
    };
    LoadResult r = RunLoad(o);
    const double moves = r.movesPerSecond * o.seconds;
    if (userMicros)
        *userMicros = moves > 0 ? (after - before) * 1e6 / moves : 0;
    if (cpuMicros)
        *cpuMicros = moves > 0 ? (cpuAfter - cpuBefore) * 1e6 / moves : 0;
    return r;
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
    const int port = PortBelowLocalRange(kHostPorts);
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, CoreList(Cores() - 1, 1));
    const OffTheHostsCore offTheHostsCore;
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

namespace {

// Newcomers dialling at `perSecond` for `seconds`, each timed from its dial to the host's "in2";
// a newcomer not answered within five seconds counts as unanswered (-1).
std::vector<double> DialNewcomers(int port, int perSecond, double seconds)
{
    using Clock = std::chrono::steady_clock;
    struct Newcomer {
        int fd;
        Clock::time_point dialled;
        bool introduced = false;
        std::string in;
    };
    const int ep = epoll_create1(0);
    std::vector<Newcomer*> open;
    std::vector<double> ms;
    const Clock::time_point start = Clock::now();
    const int total = int(perSecond * seconds);
    int dialled = 0;
    auto finish = [&](Newcomer* n, double value) {
        ms.push_back(value);
        epoll_ctl(ep, EPOLL_CTL_DEL, n->fd, nullptr);
        ::close(n->fd);
        std::erase(open, n);
        delete n;
    };
    while (dialled < total || !open.empty()) {
        const Clock::time_point now = Clock::now();
        const int due = std::min(total, int(std::chrono::duration<double>(now - start).count() * perSecond) + 1);
        for (; dialled < due; ++dialled) {
            auto* n = new Newcomer{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0), Clock::now(), false, {}};
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(quint16(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(n->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            epoll_event e{};
            e.events = EPOLLIN | EPOLLOUT;
            e.data.ptr = n;
            epoll_ctl(ep, EPOLL_CTL_ADD, n->fd, &e);
            open.push_back(n);
        }
        epoll_event events[256];
        const int ready = epoll_wait(ep, events, 256, 1);
        for (int i = 0; i < ready; ++i) {
            auto* n = static_cast<Newcomer*>(events[i].data.ptr);
            if ((events[i].events & EPOLLOUT) && !n->introduced) {
                n->introduced = true;
                ::send(n->fd, "infНовичок\0", 18, MSG_NOSIGNAL);
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.ptr = n;
                epoll_ctl(ep, EPOLL_CTL_MOD, n->fd, &e);
            }
            if (events[i].events & EPOLLIN) {
                char buffer[256];
                const ssize_t got = ::recv(n->fd, buffer, sizeof buffer, 0);
                if (got > 0)
                    n->in.append(buffer, size_t(got));
                if (n->in.find("in2") != std::string::npos)
                    finish(n, std::chrono::duration<double, std::milli>(Clock::now() - n->dialled).count());
                else if (got == 0)
                    finish(n, -1);
            }
        }
        for (size_t i = open.size(); i-- > 0;)
            if (Clock::now() - open[i]->dialled > std::chrono::seconds(5))
                finish(open[i], -1);
    }
    ::close(ep);
    return ms;
}

// A hundred thousand matches, each a move a second, from generators in processes of their own
// (a process holds at most so many descriptors), each dialling from a loopback address of its
// own (an address has only so many ports).
struct PacedCrowd {
    int joined = 0;
    long long unanswered = 0;
    double movesPerSecond = 0;
    double worstP99 = 0;  // the overall p99 is at most the worst process's
};

PacedCrowd RunPacedCrowd(int port, int matches, int processes, int firstCore, int cores)
{
    std::vector<std::unique_ptr<QProcess>> generators;
    for (int i = 0; i < processes; ++i) {
        auto g = std::make_unique<QProcess>();
        g->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        g->start(QStringLiteral("taskset"),
                 {"-c", CoreList(firstCore + i % cores, 1), QCoreApplication::applicationFilePath(), "--load-paced",
                  QString::number(port), QString::number(matches / processes),
                  QStringLiteral("127.0.1.%1").arg(i + 1)});
        generators.push_back(std::move(g));
    }
    PacedCrowd crowd;
    for (auto& g : generators) {
        g->waitForFinished(180000);
        // "joined N moves/s M p99 P unanswered U"
        const QList<QByteArray> f = g->readAllStandardOutput().trimmed().split(' ');
        crowd.joined += f.value(1).toInt();
        crowd.movesPerSecond += f.value(3).toDouble();
        crowd.worstP99 = std::max(crowd.worstP99, f.value(5).toDouble());
        crowd.unanswered += f.value(7).toLongLong();
    }
    return crowd;
}

}  // namespace

int PacedLoadChild(int port, int matches, const QString& source)
{
    LoadOptions o;
    o.port = port;
    o.matches = matches;
    o.paceMs = 1000;
    o.seconds = 5;
    o.threads = 2;
    o.joinSeconds = 90;
    o.warmUpSeconds = 2;
    o.sourceIp = QHostAddress(source).toIPv4Address();
    const LoadResult r = RunLoad(o);
    std::printf("joined %d moves/s %.0f p99 %.0f unanswered %lld\n", r.joined, r.movesPerSecond,
                Percentile(r.replyMicros, 99), r.unanswered + (matches - r.joined));
    return 0;
}

namespace {

// Where the host and the generators run: the host alone on the last processor, the generator's
// four threads on the first four.
struct HostCores {
    int cores = Cores();
    QString host = CoreList(cores - 1, 1);
    std::vector<int> load = CoreRange(0, std::min(4, cores - 1));
};

// Flat-out guests of the host on `port`, on the generator's processors.
LoadOptions FlatOut(int port, int matches, double seconds, const HostCores& at)
{
    LoadOptions o;
    o.port = port;
    o.matches = matches;
    o.seconds = seconds;
    o.cpus = at.load;
    o.threads = int(at.load.size());
    return o;
}

// One worker against the bare responder at 100, 1 000 and 10 000 matches, and the CPU a move
// they measured.
void ThroughputRows(std::vector<BenchRow>& rows, const HostCores& at)
{
    std::vector<double> userMicros, bareUserMicros;
    for (int n : {100, 1000, 10000}) {
        // The host and the anchor take turns, five runs each; the run with the median ratio counts.
        std::vector<std::pair<LoadResult, LoadResult>> runs;
        for (int i = 0; i < 5; ++i) {
            const int port = PortBelowLocalRange(kHostPorts);
            double bareUser = 0;
            LoadResult bare = Load(QStringLiteral(BARE_BOT_RESPONDER), {QString::number(port)}, port, n, at.host,
                                   at.load, 0, &bareUser);
            const int port2 = PortBelowLocalRange(kHostPorts);
            double user = 0;
            LoadResult ours =
                Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port2), port2, n, at.host, at.load, 0, &user);
            if (n >= 1000) {
                userMicros.push_back(user);
                bareUserMicros.push_back(bareUser);
            }
            runs.emplace_back(std::move(ours), std::move(bare));
        }
        auto ratioOf = [](const std::pair<LoadResult, LoadResult>& run) {
            return run.second.movesPerSecond > 0 ? run.first.movesPerSecond / run.second.movesPerSecond : 0;
        };
        std::sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) { return ratioOf(a) < ratioOf(b); });
        const LoadResult& ours = runs[2].first;
        const LoadResult& bare = runs[2].second;
        BenchRow r;
        r.name = QStringLiteral("bot host, %1 matches").arg(n);
        r.ratio = ratioOf(runs[2]);
        const double goal = n == 100 ? 0.7 : 0.8;
        r.goal = QStringLiteral(">=%1x").arg(goal);
        r.met = ours.joined == n && bare.joined == n && r.ratio >= goal;
        r.figures = Figures(ours) + QStringLiteral(" vs bare epoll responder ") + Figures(bare)
            + QStringLiteral("; 5 pairs' ratios %1-%2x")
                  .arg(ratioOf(runs.front()), 0, 'f', 2)
                  .arg(ratioOf(runs.back()), 0, 'f', 2)
            + (ours.joined < n ? QStringLiteral("; only %1 joined").arg(ours.joined) : QString());
        rows.push_back(r);
    }
    {
        BenchRow r;
        r.name = QStringLiteral("bot host, own CPU a move");
        const double median = Median(userMicros);
        const double bare = Median(bareUserMicros);
        // 1.0 us where the bare responder needs 0.6. Where the kernel clears the processor's
        // buffers on each way back from a system call, with interrupts off, the tick that falls
        // there counts to the user instruction after it: the bare responder, making the same
        // calls, needs more, and the host may take 0.4 beyond it.
        const double goal = std::max(1.0, bare + 0.4);
        r.ratio = bare > 0 ? median / bare : 0;
        r.goal = QStringLiteral("<=1.0 us or bare+0.4");
        r.met = !userMicros.empty() && median <= goal;
        std::sort(userMicros.begin(), userMicros.end());
        r.figures = QStringLiteral("%1 us of user time a move sent vs bare epoll responder %2 us (goal here %3), "
                                   "medians of %4 runs at 1000 and 10000 (ours %5-%6)")
                        .arg(median, 0, 'f', 2)
                        .arg(bare, 0, 'f', 2)
                        .arg(goal, 0, 'f', 2)
                        .arg(userMicros.size())
                        .arg(userMicros.empty() ? 0 : userMicros.front(), 0, 'f', 2)
                        .arg(userMicros.empty() ? 0 : userMicros.back(), 0, 'f', 2);
        rows.push_back(r);
    }
}

void WorkersRow(std::vector<BenchRow>& rows, const HostCores& at)
{
    // Several workers: four processors for the host, the rest (eight at least) for the
    // generator, so that it is not what limits them.
    if (at.cores >= 12) {
        std::vector<double> ratios;
        LoadResult one, four;
        const std::vector<int> generator = CoreRange(0, at.cores - 4);
        for (int i = 0; i < 3; ++i) {
            const int port = PortBelowLocalRange(kHostPorts);
            one = Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, 10000, at.host, generator);
            const int port2 = PortBelowLocalRange(kHostPorts);
            four = Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port2, {"--workers", "0"}), port2, 10000,
                        CoreList(at.cores - 4, 4), generator);
            ratios.push_back(one.movesPerSecond > 0 ? four.movesPerSecond / one.movesPerSecond : 0);
        }
        BenchRow r;
        r.name = QStringLiteral("bot host, 4 workers vs 1, 10000");
        r.ratio = Median(ratios);
        r.goal = QStringLiteral(">=3.2x");
        r.met = four.joined == 10000 && one.joined == 10000 && r.ratio >= 3.2;
        std::sort(ratios.begin(), ratios.end());
        r.figures = QStringLiteral("four workers %1 moves/s, one %2; 3 pairs' ratios %3-%4x")
                        .arg(four.movesPerSecond, 0, 'f', 0)
                        .arg(one.movesPerSecond, 0, 'f', 0)
                        .arg(ratios.front(), 0, 'f', 2)
                        .arg(ratios.back(), 0, 'f', 2);
        rows.push_back(r);
    } else {
        rows.push_back(SkippedRow(QStringLiteral("bot host, 4 workers vs 1, 10000"), QStringLiteral(">=3.2x"),
                                  QStringLiteral("%1 processors, 12 wanted").arg(at.cores)));
    }
}

void HundredThousandRow(std::vector<BenchRow>& rows, const HostCores& at)
{
    // A hundred thousand at a human pace: half the processors for the host's workers, the rest
    // for the generators.
    if (at.cores >= 12) {
        const int hostCores = at.cores / 2;
        const int port = PortBelowLocalRange(kHostPorts);
        Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port, {"--workers", "0", "--think", "0"}), port,
                   CoreList(at.cores - hostCores, hostCores));
        const int processes = 8;
        const PacedCrowd crowd = RunPacedCrowd(port, 100000, processes, 0, at.cores - hostCores);
        const double peak = bot.PeakMb();
        BenchRow r;
        r.name = QStringLiteral("bot host, 100000 at one move/s");
        r.ratio = crowd.worstP99 / 5000.0;  // against the 5 ms bound
        r.goal = QStringLiteral("p99 <=5 ms, <=400 MB");
        r.met = crowd.joined == 100000 && crowd.unanswered == 0 && crowd.worstP99 <= 5000.0 && peak > 0 && peak <= 400;
        r.figures = QStringLiteral("%1 joined, %2 moves/s, %3 unanswered, p99 at most %4 us; %5 workers, %6 MB "
                                   "resident in all")
                        .arg(crowd.joined)
                        .arg(crowd.movesPerSecond, 0, 'f', 0)
                        .arg(crowd.unanswered)
                        .arg(crowd.worstP99, 0, 'f', 0)
                        .arg(hostCores)
                        .arg(peak, 0, 'f', 0);
        rows.push_back(r);
    } else {
        rows.push_back(SkippedRow(QStringLiteral("bot host, 100000 at one move/s"),
                                  QStringLiteral("p99 <=5 ms, <=400 MB"),
                                  QStringLiteral("%1 processors, 12 wanted").arg(at.cores)));
    }
}

void NewcomersRow(std::vector<BenchRow>& rows, const HostCores& at)
{
    // Newcomers beside a busy host: 10 000 matches flat out on its one processor, and guests
    // dialling at 2 000 a second, from a processor of their own.
    const int port = PortBelowLocalRange(kHostPorts);
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, at.host);
    LoadOptions o = FlatOut(port, 10000, 5, at);
    std::vector<double> ms;
    std::thread dialler;
    o.onMeasuring = [&] {
        dialler = std::thread([&] {
            PinThisThread(std::min(at.cores - 2, 4));
            ms = DialNewcomers(port, 2000, 4);
        });
    };
    const LoadResult busy = RunLoad(o);
    dialler.join();
    const long unanswered = std::count(ms.begin(), ms.end(), -1.0);
    const double worst = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    BenchRow r;
    r.name = QStringLiteral("bot host, newcomers beside 10000");
    r.ratio = worst / 1000.0;  // against the 1 s bound
    r.goal = QStringLiteral("each answered <=1 s");
    r.met = !ms.empty() && unanswered == 0 && worst <= 1000.0 && busy.joined == 10000;
    r.figures = QStringLiteral("%1 newcomers at 2000/s: median %2 ms, p99 %3 ms, slowest %4 ms, %5 unanswered; "
                               "the matches meanwhile %6 moves/s")
                    .arg(ms.size())
                    .arg(Median(ms), 0, 'f', 1)
                    .arg(Percentile(ms, 99), 0, 'f', 1)
                    .arg(worst, 0, 'f', 1)
                    .arg(unanswered)
                    .arg(busy.movesPerSecond, 0, 'f', 0);
    rows.push_back(r);
}

// The packaged pause before each move (600 ms) at scale: every move answered within it and
// 5 ms at p99, and the host's processor time a move within 1.15x its figure without a pause,
// in the same run; then a hundred thousand on every processor.
void ThinkTimeRows(std::vector<BenchRow>& rows, const HostCores& at)
{
    {
        // Five pairs taking turns: the processor time of one run spreads widely (single pairs
        // from 1.0x to 1.4x), the median of the pairs' ratios counts; every paused run must keep
        // the time.
        std::vector<double> ratios, cpuPaused, cpuNoPause;
        LoadResult paused;
        double p99 = 0;
        bool allPaused = true;
        for (int i = 0; i < 5; ++i) {
            const int port = PortBelowLocalRange(kHostPorts);
            double userNoPause = 0, userPaused = 0;
            Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, 19000, at.host, at.load, 1000, nullptr,
                 &userNoPause);
            const int port2 = PortBelowLocalRange(kHostPorts);
            paused = Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port2, {"--think", "600"}), port2, 19000,
                          at.host, at.load, 1000, nullptr, &userPaused);
            p99 = std::max(p99, Percentile(paused.replyMicros, 99));
            allPaused = allPaused && paused.joined == 19000 && paused.unanswered == 0;
            ratios.push_back(userNoPause > 0 ? userPaused / userNoPause : 0);
            cpuPaused.push_back(userPaused);
            cpuNoPause.push_back(userNoPause);
        }
        const double cpu = Median(ratios);
        const double userPaused = Median(cpuPaused), userNoPause = Median(cpuNoPause);
        BenchRow r;
        r.name = QStringLiteral("bot host, --think 600 at 19000");
        r.ratio = p99 / 605000.0;  // against the pause and 5 ms
        r.goal = QStringLiteral("p99 <=605 ms, CPU <=1.15x");
        r.met = allPaused && p99 <= 605000.0 && cpu > 0 && cpu <= 1.15;
        r.figures = QStringLiteral("replies median %1 ms, p99 at most %2 ms, %3 unanswered, %4 moves/s; %5 us of "
                                   "the host's processor time a move, user and kernel, against %6 us without a "
                                   "pause (median of five pairs' ratios %7x)")
                        .arg(Median(paused.replyMicros) / 1000, 0, 'f', 1)
                        .arg(p99 / 1000, 0, 'f', 1)
                        .arg(paused.unanswered)
                        .arg(paused.movesPerSecond, 0, 'f', 0)
                        .arg(userPaused, 0, 'f', 1)
                        .arg(userNoPause, 0, 'f', 1)
                        .arg(cpu, 0, 'f', 2);
        rows.push_back(r);
    }
    if (at.cores >= 12) {
        const int hostCores = at.cores / 2;
        const int port = PortBelowLocalRange(kHostPorts);
        Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port, {"--workers", "0", "--think", "600"}), port,
                   CoreList(at.cores - hostCores, hostCores));
        const PacedCrowd crowd = RunPacedCrowd(port, 100000, 8, 0, at.cores - hostCores);
        BenchRow r;
        r.name = QStringLiteral("bot host, --think 600 at 100000");
        r.ratio = crowd.worstP99 / 605000.0;
        r.goal = QStringLiteral("p99 <=605 ms");
        r.met = crowd.joined == 100000 && crowd.unanswered == 0 && crowd.worstP99 <= 605000.0;
        r.figures = QStringLiteral("%1 joined, %2 moves/s, %3 unanswered, p99 at most %4 ms; %5 workers")
                        .arg(crowd.joined)
                        .arg(crowd.movesPerSecond, 0, 'f', 0)
                        .arg(crowd.unanswered)
                        .arg(crowd.worstP99 / 1000, 0, 'f', 1)
                        .arg(hostCores);
        rows.push_back(r);
    } else {
        rows.push_back(SkippedRow(QStringLiteral("bot host, --think 600 at 100000"), QStringLiteral("p99 <=605 ms"),
                                  QStringLiteral("%1 processors, 12 wanted").arg(at.cores)));
    }
}

// Ten thousand at a human pace, every host move counted.
void PacedRow(std::vector<BenchRow>& rows, const HostCores& at)
{
    const int port = PortBelowLocalRange(kHostPorts);
    const LoadResult paced =
        Load(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, 10000, at.host, at.load, 1000);
    const int port2 = PortBelowLocalRange(kHostPorts);
    const LoadResult bare =
        Load(QStringLiteral(BARE_BOT_RESPONDER), {QString::number(port2)}, port2, 10000, at.host, at.load, 1000);
    BenchRow r;
    r.name = QStringLiteral("bot host, 10000 at one move/s");
    const double p99 = Percentile(paced.replyMicros, 99);
    r.ratio = p99 / 5000.0;  // against the 5 ms bound
    r.goal = QStringLiteral("p99 <=5 ms, all answered");
    r.met = paced.joined == 10000 && paced.unanswered == 0 && p99 <= 5000.0;
    r.figures = Figures(paced) + QStringLiteral(", %1 unanswered vs bare epoll responder ").arg(paced.unanswered)
        + Figures(bare);
    rows.push_back(r);
}

// One honest match while strangers attack the host every way at once.
void AttackRow(std::vector<BenchRow>& rows, const HostCores& at)
{
    const int port = PortBelowLocalRange(kHostPorts);
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, at.host);
    const OffTheHostsCore offTheHostsCore;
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

}  // namespace

namespace {

// One source's thousand matches flat out beside one honest match from another address, which
// answers 5 ms after each of the host's moves: the host on one processor, the flood on four,
// the honest match on a sixth. A source gets one share, so the honest match barely waits.
void SourceShareRow(std::vector<BenchRow>& rows, const HostCores& at)
{
    if (at.cores < 7) {
        rows.push_back(SkippedRow(QStringLiteral("bot host, one source's 1000 beside"), QStringLiteral("p99 <=2 ms"),
                                  QStringLiteral("wants 7 processors, this machine has %1").arg(at.cores)));
        return;
    }
    const int port = PortBelowLocalRange(kHostPorts);
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port), port, at.host);
    LoadOptions flood = FlatOut(port, 1000, 12, at);
    flood.sourceIp = 0x7f000001;  // 127.0.0.1
    LoadResult honest;
    std::thread honestThread;
    flood.onMeasuring = [&] {
        honestThread = std::thread([&] {
            LoadOptions o;
            o.port = port;
            o.matches = 1;
            o.threads = 1;
            o.seconds = 8;
            o.answerAfterMs = 5;
            o.cpus = {int(at.load.size()) + 1};
            o.sourceIp = 0x7f000002;  // 127.0.0.2: another source
            honest = RunLoad(o);
        });
    };
    const LoadResult busy = RunLoad(flood);
    honestThread.join();
    BenchRow r;
    r.name = QStringLiteral("bot host, one source's 1000 beside");
    const double p99 = Percentile(honest.replyMicros, 99);
    r.ratio = p99 / 2000.0;  // against the 2 ms bound
    r.goal = QStringLiteral("p99 <=2 ms");
    r.met = honest.joined == 1 && honest.replyMicros.size() > 100 && busy.joined == 1000 && p99 <= 2000.0;
    r.figures = QStringLiteral("the honest match: %1 replies, median %2 us, p99 %3 us; the source's 1000: %4")
                    .arg(honest.replyMicros.size())
                    .arg(Median(honest.replyMicros), 0, 'f', 0)
                    .arg(p99, 0, 'f', 0)
                    .arg(Figures(busy));
    rows.push_back(r);
}

// What the block-fill child prints: "filled F newcomers N unanswered U slowest MS".
BenchRow BlockFillRow(int workers)
{
    const QString name = QStringLiteral("bot host, a /64 fills %1 worker%2").arg(workers).arg(workers > 1 ? "s" : "");
    const QString goal = QStringLiteral("each answered <=1 s");
    if (Cores() < workers + 2)
        return SkippedRow(name, goal, QStringLiteral("wants %1 processors").arg(workers + 2));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("unshare"),
                {"-n", QCoreApplication::applicationFilePath(), "--block-fill", QString::number(workers)});
    if (!child.waitForFinished(180000) || child.exitCode() == 77)
        return SkippedRow(name, goal, QStringLiteral("wants root, for a network namespace of its own"));
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    BenchRow r;
    r.name = name;
    r.goal = goal;
    const int newcomers = f.value(3).toInt();
    const int unanswered = f.value(5).toInt();
    const double slowest = f.value(7).toDouble();
    r.ratio = slowest / 1000.0;
    r.met = f.value(0) == "filled" && newcomers >= 400 && unanswered == 0 && slowest <= 1000.0;
    r.figures = QStringLiteral("%1 introduced, silent connections from 64 addresses of 2001:db8:5::/64 under "
                               "--nofile 4096; %2 newcomers at 100/s from 127.0.0.1: slowest %3 ms, %4 unanswered")
                    .arg(QString::fromLatin1(f.value(1)))
                    .arg(newcomers)
                    .arg(slowest, 0, 'f', 1)
                    .arg(unanswered);
    return r;
}

// A scraper asking for /metrics every 100 ms while 10 000 matches play flat out on the host's
// one processor, where its figures' process runs too: one host, five pairs of loads with and
// without the scraper taking turns, so that only the scraper differs within a pair.
void ScraperRow(std::vector<BenchRow>& rows, const HostCores& at)
{
    const int port = PortBelowLocalRange(kHostPorts);
    const int metricsPort = PortBelowLocalRange(kMetricsPorts);
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY),
               BotArguments(port, {"--metrics", QStringLiteral("127.0.0.1:%1").arg(metricsPort)}), port, at.host);
    std::vector<double> ratios;
    int scrapes = 0, failed = 0;
    auto scrape = [&](const std::atomic<bool>& stop) {
        while (!stop) {
            const int fd = DialLoopback(metricsPort, 1000);
            const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            QByteArray page;
            if (fd >= 0 && ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) > 0) {
                char buffer[16384];
                for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    page.append(buffer, n);
            }
            if (fd >= 0)
                ::close(fd);
            ++scrapes;
            failed += page.contains("vihtol_moves_total{") ? 0 : 1;
            QThread::msleep(100);
        }
    };
    {
        // The host's first ten thousand: its memory taken, as in the pairs after.
        RunLoad(FlatOut(port, 10000, 3, at));
        QThread::msleep(1000);
    }
    for (int i = 0; i < 5; ++i) {
        double rate[2] = {0, 0};
        // Which goes first changes from pair to pair: a drift of the machine falls on both.
        for (int k = 0; k < 2; ++k) {
            const int scraped = (i + k) % 2;
            std::atomic<bool> stop{false};
            std::thread scraper;
            LoadOptions o = FlatOut(port, 10000, 3, at);
            o.onMeasuring = [&] {
                if (scraped)
                    scraper = std::thread(scrape, std::cref(stop));
            };
            o.onMeasured = [&] { stop = true; };
            rate[scraped] = RunLoad(o).movesPerSecond;
            if (scraper.joinable())
                scraper.join();
            QThread::msleep(1000);  // the last load's ten thousand connections closed
        }
        ratios.push_back(rate[0] > 0 ? rate[1] / rate[0] : 0);
    }
    BenchRow r;
    r.name = QStringLiteral("bot host, scraped every 100 ms");
    r.ratio = Median(ratios);
    r.goal = QStringLiteral(">=0.95x");
    r.met = r.ratio >= 0.95 && scrapes > 0 && failed == 0;
    std::sort(ratios.begin(), ratios.end());
    r.figures = QStringLiteral("10000 matches flat out, moves/s scraped / not: pairs %1-%2x; %3 scrapes, %4 failed")
                    .arg(ratios.front(), 0, 'f', 3)
                    .arg(ratios.back(), 0, 'f', 3)
                    .arg(scrapes)
                    .arg(failed);
    rows.push_back(r);
}

void BlockFillRows(std::vector<BenchRow>& rows, const HostCores&)
{
    rows.push_back(BlockFillRow(1));
    rows.push_back(BlockFillRow(4));
}

}  // namespace

// In a network namespace of its own: a documentation /64 on loopback, the host under
// --nofile 4096 filled from 64 of its addresses, and newcomers from 127.0.0.1 at 100 a second.
int BlockFillChild(int workers)
{
    if (std::system("ip link set lo up && ip -6 addr add 2001:db8:5::1/64 dev lo nodad && "
                    "ip -6 route add local 2001:db8:5::/64 dev lo && sysctl -qw net.ipv6.ip_nonlocal_bind=1")
        != 0)
        return 77;
    const int port = 21700;
    QProcess host;
    host.setStandardOutputFile(QProcess::nullDevice());
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral("prlimit"),
               QStringList{"--nofile=4096:4096", QStringLiteral(VIHTOL_BOT_BINARY)}
                   + BotArguments(port, {"--workers", QString::number(workers)}));
    for (int i = 0; i < 500 && DialLoopback(port, 100) < 0; ++i)
        QThread::msleep(10);
    const int count = workers * 4096 + 300;
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 from{}, to{};
        from.sin6_family = to.sin6_family = AF_INET6;
        inet_pton(AF_INET6, QStringLiteral("2001:db8:5::%1").arg(i % 64 + 2, 0, 16).toLatin1().constData(),
                  &from.sin6_addr);
        inet_pton(AF_INET6, "2001:db8:5::1", &to.sin6_addr);
        to.sin6_port = htons(quint16(port));
        const int on = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
            || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            continue;
        }
        ::send(fd, "inf\xd2\xe8\xf5\xee\xed\xff", 10, MSG_NOSIGNAL);  // «Тихоня»
        held.push_back(fd);
    }
    QThread::msleep(500);  // the last ones taken in
    const std::vector<double> ms = DialNewcomers(port, 100, 5);
    const long unanswered = std::count(ms.begin(), ms.end(), -1.0);
    const double slowest = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    std::printf("filled %zu newcomers %zu unanswered %ld slowest %.1f\n", held.size(), ms.size(), unanswered, slowest);
    for (int fd : held)
        ::close(fd);
    ::kill(pid_t(host.processId()), SIGTERM);
    host.waitForFinished(20000);
    return 0;
}

std::vector<BenchRow> HostLimitsRows()
{
    std::vector<BenchRow> rows;
    const HostCores at;
    for (auto row : {SourceShareRow, BlockFillRows, ScraperRow})
        row(rows, at);
    return rows;
}

std::vector<BenchRow> BotHostRows()
{
    std::vector<BenchRow> rows;
    const HostCores at;
    for (auto row : {ThroughputRows, WorkersRow, HundredThousandRow, NewcomersRow, PacedRow, AttackRow})
        row(rows, at);
    return rows;
}

std::vector<BenchRow> ThroughputOnlyRows()
{
    std::vector<BenchRow> rows;
    ThroughputRows(rows, HostCores());
    return rows;
}

std::vector<BenchRow> ThinkRows()
{
    std::vector<BenchRow> rows;
    ThinkTimeRows(rows, HostCores());
    return rows;
}

int WaitingChild(int port, int count, const QString& source)
{
    // A few dials under way at a time: windows come one by one, and all of the crowd's at once
    // would pass the host's cap on those not introduced yet, which sheds the oldest.
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> fds;
    std::vector<char> coded(size_t(count), 0);
    std::vector<QByteArray> heard(static_cast<size_t>(count));
    int given = 0, lost = 0;
    constexpr int kUnderWay = 24;  // eight crowds of them stay under the cap of 256
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(QHostAddress(source).toIPv4Address());
    const QByteArray wait("wai\0", 4);
    const auto started = std::chrono::steady_clock::now();
    epoll_event events[256];
    while (given + lost < count && std::chrono::steady_clock::now() - started < std::chrono::seconds(150)) {
        {
            for (int i = int(fds.size()) - given - lost; i < kUnderWay && int(fds.size()) < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
                ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
                epoll_event e{};
                e.events = EPOLLOUT | EPOLLIN;
                e.data.u32 = quint32(fds.size());
                epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
                fds.push_back(fd);
            }
        }
        const int n = epoll_wait(epoll, events, 256, 10);
        for (int k = 0; k < n; ++k) {
            const size_t i = events[k].data.u32;
            if (events[k].events & EPOLLOUT) {
                ::send(fds[i], wait.constData(), size_t(wait.size()), MSG_NOSIGNAL);
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.u32 = quint32(i);
                epoll_ctl(epoll, EPOLL_CTL_MOD, fds[i], &e);
            }
            if (events[k].events & EPOLLIN) {
                char buffer[64];
                const ssize_t got = ::recv(fds[i], buffer, sizeof buffer, 0);
                if (got > 0)
                    heard[i].append(buffer, int(got));
                if (got == 0 && !coded[i]) {
                    coded[i] = 1;
                    ++lost;
                    epoll_ctl(epoll, EPOLL_CTL_DEL, fds[i], nullptr);
                } else if (!coded[i] && heard[i].startsWith("cod") && heard[i].contains('\0')) {
                    coded[i] = 1;
                    ++given;
                    epoll_ctl(epoll, EPOLL_CTL_DEL, fds[i], nullptr);
                }
            }
        }
    }
    std::printf("waiting %d\n", given);
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    for (int fd : fds)
        ::close(fd);
    return 0;
}

std::vector<BenchRow> WaitingRows()
{
    const QString name = QStringLiteral("bot host, 100000 waiting for friends");
    const QString goal = QStringLiteral("<=400 MB, a code <=1 s");
    const HostCores at;
    if (at.cores < 12)
        return {SkippedRow(name, goal, QStringLiteral("%1 processors, 12 wanted").arg(at.cores))};
    // Half the processors for the host's workers, as the hundred thousand at play have.
    const int hostCores = at.cores / 2;
    // The crowd's hundred thousand dials take most of the system's range of local ports.
    const int port = PortBelowLocalRange(23900);
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY), BotArguments(port, {"--workers", "0"}), port,
               CoreList(at.cores - hostCores, hostCores));
    constexpr int kProcesses = 8, kWaiting = 100000;
    std::vector<std::unique_ptr<QProcess>> crowd;
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral("taskset"),
                 {"-c", CoreList(i % (at.cores - hostCores), 1), QCoreApplication::applicationFilePath(), "--waiting",
                  QString::number(port), QString::number(kWaiting / kProcesses),
                  QStringLiteral("127.0.2.%1").arg(i + 1)});
        crowd.push_back(std::move(p));
    }
    int waiting = 0;
    for (auto& p : crowd) {
        p->waitForReadyRead(180000);
        waiting += p->readAllStandardOutput().trimmed().split(' ').value(1).toInt();
    }
    // A newcomer's code, timed from its dial.
    double codeMs = -1;
    {
        const auto dialled = std::chrono::steady_clock::now();
        const int fd = DialLoopback(port, 5000);
        if (fd >= 0 && ::send(fd, "wai", 4, MSG_NOSIGNAL) == 4) {
            char buffer[64];
            if (::recv(fd, buffer, sizeof buffer, 0) > 3 && std::memcmp(buffer, "cod", 3) == 0)
                codeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - dialled).count();
        }
        if (fd >= 0)
            ::close(fd);
    }
    const double peak = bot.PeakMb();
    for (auto& p : crowd) {
        p->closeWriteChannel();
        p->waitForFinished(30000);
    }
    BenchRow r;
    r.name = name;
    r.goal = goal;
    r.ratio = peak / 400.0;
    r.met = waiting == kWaiting && codeMs >= 0 && codeMs <= 1000 && peak > 0 && peak <= 400;
    r.figures = QStringLiteral("%1 of %2 given a code, from 8 addresses; %3 workers, %4 MB resident in all; a "
                               "newcomer's code in %5 ms")
                    .arg(waiting)
                    .arg(kWaiting)
                    .arg(hostCores)
                    .arg(peak, 0, 'f', 0)
                    .arg(codeMs, 0, 'f', 1);
    return {r};
}
