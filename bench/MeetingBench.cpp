// Meetings through the public host once joined: what relaying them costs the host, against
// haproxy relaying the same pairs in TCP mode, and what the host adds to a meeting's delay while
// it is busy with others, against a direct connection.
#include "BenchSupport.h"
#include "PairPlay.h"
#include "Server.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kHaproxy[] = "/usr/sbin/haproxy";

QStringList HostArguments(int port)
{
    // --workers 0: one worker for each processor it is pinned to.
    return {"--port", QString::number(port), "--workers", "0", "--no-announce"};
}

// A blocking connection from the loopback address `source` (host order) to `port`, each later
// send and receive waiting at most five seconds; -1 when nobody answers.
int DialFrom(unsigned source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Ports chosen for the whole address pair: each source has its own for every port dialled.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    timeval t{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listener of ours on loopback, on a port the system picks; its port into `port`.
int ListenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4096) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// The next connection on `listener`, blocking as DialFrom's do; -1 after five seconds.
int AcceptOne(int listener)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1)
        return -1;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval t{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return fd;
}

bool SendAll(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// One message of the host's, its terminator taken off; nothing of what follows it is read.
std::optional<QByteArray> ReadMessage(int fd)
{
    QByteArray message;
    for (;;) {
        char buffer[256];
        const ssize_t seen = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
        if (seen <= 0)
            return std::nullopt;
        const char* end = static_cast<const char*>(std::memchr(buffer, '\0', size_t(seen)));
        const ssize_t take = end ? end - buffer + 1 : seen;
        if (::recv(fd, buffer, size_t(take), 0) != take)
            return std::nullopt;
        message.append(buffer, end ? take - 1 : take);
        if (end)
            return message;
    }
}

// `count` bytes exactly, or false.
bool ReadBytes(int fd, int count)
{
    char buffer[64];
    return ::recv(fd, buffer, size_t(count), MSG_WAITALL) == count;
}

// A message each way, one after the other: the two ends hear each other, and nothing is left
// in flight.
bool Hear(const EndPair& pair)
{
    const QByteArray message("HOD5", FlatOutPlay::kMessageBytes);
    return SendAll(pair.first, message) && ReadBytes(pair.second, message.size()) && SendAll(pair.second, message)
        && ReadBytes(pair.first, message.size());
}

void CloseBoth(const EndPair& pair)
{
    if (pair.first >= 0)
        ::close(pair.first);
    if (pair.second >= 0)
        ::close(pair.second);
}

// One meeting joined through the host on `port`: the one who waits from `waiting`, given its
// code, and its friend from `friendSource`, bringing it; both told of the join.
std::optional<EndPair> Meet(int port, unsigned waiting, unsigned friendSource)
{
    EndPair pair{DialFrom(waiting, port), -1};
    std::optional<QByteArray> code;
    if (pair.first >= 0 && SendAll(pair.first, QByteArray("wai", 4)))
        code = ReadMessage(pair.first);
    if (code && code->startsWith("cod"))
        pair.second = DialFrom(friendSource, port);
    std::optional<QByteArray> friendHeard, waitingHeard;
    if (pair.second >= 0 && SendAll(pair.second, "mee" + code->mid(3) + '\0'))
        friendHeard = ReadMessage(pair.second);
    if (friendHeard && friendHeard->startsWith("joi"))
        waitingHeard = ReadMessage(pair.first);
    if (waitingHeard && waitingHeard->startsWith("joi") && Hear(pair))
        return pair;
    CloseBoth(pair);
    return std::nullopt;
}

// Loopback addresses for the ends: an address has only so many ports.
unsigned SourceAddress(int first, int i, int spread)
{
    return unsigned(first) + unsigned(i % spread);
}

// `count` meetings through the host on `port`, one after another, from `spread` addresses from
// `firstSource` on; as many as were joined.
std::vector<EndPair> Meetings(int port, int count, unsigned firstSource, int spread)
{
    std::vector<EndPair> pairs;
    for (int i = 0; i < count; ++i)
        if (const std::optional<EndPair> pair = Meet(port, SourceAddress(int(firstSource), 2 * i, spread),
                                                     SourceAddress(int(firstSource), 2 * i + 1, spread)))
            pairs.push_back(*pair);
    return pairs;
}

// One end dials the relay on `relayPort`, which dials our `listener`: the other end.
// Whatever the listener took before (a readiness probe's connection) has nothing to say, and
// goes.
std::optional<EndPair> RelayedPair(int relayPort, int listener, unsigned source)
{
    EndPair pair{DialFrom(source, relayPort), -1};
    const QByteArray message("HOD5", FlatOutPlay::kMessageBytes);
    if (pair.first < 0 || !SendAll(pair.first, message)) {
        CloseBoth(pair);
        return std::nullopt;
    }
    for (int tries = 0; tries < 4 && pair.second < 0; ++tries) {
        const int fd = AcceptOne(listener);
        if (fd < 0)
            break;
        if (ReadBytes(fd, message.size()))
            pair.second = fd;
        else
            ::close(fd);
    }
    if (pair.second >= 0 && SendAll(pair.second, message) && ReadBytes(pair.first, message.size()))
        return pair;
    CloseBoth(pair);
    return std::nullopt;
}

// What the processors do: the relay alone on the last, the ends' threads on the first few.
struct RelayCores {
    int cores = Cores();
    QString relay = CoreList(cores - 1, 1);
    std::vector<int> ends = CoreRange(0, std::min(8, cores - 1));
};

// One relay's steady state: all pairs joined, then a warm-up and the measured seconds.
struct RelayRun {
    int joined = 0;
    double messagesPerSecond = 0;
    double cpuMicros = 0;      // the relay's processor time, user and kernel, a message relayed
    double relayBusy = 0;      // the relay's share of its processor
    double generatorBusy = 0;  // the busiest thread of the ends', of its processor
};

constexpr int kPairs = 2000;
constexpr double kMeasuredSeconds = 4;

RelayRun Play(const Server& relay, const std::vector<EndPair>& pairs, const RelayCores& at)
{
    RelayRun run;
    run.joined = int(pairs.size());
    FlatOutPlay play(pairs, at.ends);
    QThread::msleep(1000);  // every pair at its pace
    const FlatOutPlay::Reading before = play.Read();
    const double cpuBefore = relay.UserSeconds(true);
    QThread::msleep(int(kMeasuredSeconds * 1000));
    const FlatOutPlay::Reading after = play.Read();
    const double cpuAfter = relay.UserSeconds(true);
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    const long long messages = after.messages - before.messages;
    run.messagesPerSecond = MessagesPerSecond(before, after);
    run.cpuMicros = messages > 0 ? (cpuAfter - cpuBefore) * 1e6 / double(messages) : 0;
    run.relayBusy = (cpuAfter - cpuBefore) / seconds;
    run.generatorBusy = BusiestThread(before, after);
    return run;
}

// The pairs' own dials take much of the system's range of local ports, run after run.
constexpr int kRelayPorts = 23800, kDelayPorts = 23700;

RelayRun ThroughHost(const RelayCores& at)
{
    const int port = PortBelowLocalRange(kRelayPorts);
    // --workers 0 pinned to one processor: one worker, as the packaged host has on each.
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY), HostArguments(port), port, at.relay);
    return Play(bot, Meetings(port, kPairs, 0x7f000301, 8), at);  // from 127.0.3.1-8
}

// haproxy as like the host as it can be: one thread, no splicing, no log of any connection.
QByteArray HaproxyConfig(int port, int serverPort)
{
    return QStringLiteral("global\n"
                          "    nbthread 1\n"
                          "    nosplice\n"
                          "    maxconn 5000\n"
                          "defaults\n"
                          "    mode tcp\n"
                          "    maxconn 5000\n"
                          "    timeout connect 5s\n"
                          "    timeout client 10m\n"
                          "    timeout server 10m\n"
                          "frontend meetings\n"
                          "    bind 127.0.0.1:%1\n"
                          "    default_backend listener\n"
                          "backend listener\n"
                          "    server ours 127.0.0.1:%2\n")
        .arg(port)
        .arg(serverPort)
        .toLatin1();
}

RelayRun ThroughHaproxy(const RelayCores& at)
{
    QTemporaryDir dir;
    int serverPort = 0;
    const int listener = ListenOnLoopback(serverPort);
    const int port = PortBelowLocalRange(kRelayPorts);
    QFile config(dir.filePath(QStringLiteral("haproxy.cfg")));
    if (listener < 0 || !config.open(QIODevice::WriteOnly) || config.write(HaproxyConfig(port, serverPort)) < 0) {
        if (listener >= 0)
            ::close(listener);
        return {};
    }
    config.close();
    Server haproxy(QString::fromLatin1(kHaproxy), {"-f", config.fileName(), "-db"}, port, at.relay);
    std::vector<EndPair> pairs;
    for (int i = 0; i < kPairs; ++i)
        if (const std::optional<EndPair> pair = RelayedPair(port, listener, SourceAddress(0x7f000301, i, 8)))
            pairs.push_back(*pair);
    ::close(listener);
    return Play(haproxy, pairs, at);
}

QString RunFigures(const RelayRun& r)
{
    return QStringLiteral("%1 msg/s, %2 us CPU/msg, relay %3% busy, ends' busiest thread %4%")
        .arg(r.messagesPerSecond, 0, 'f', 0)
        .arg(r.cpuMicros, 0, 'f', 2)
        .arg(r.relayBusy * 100, 0, 'f', 0)
        .arg(r.generatorBusy * 100, 0, 'f', 0);
}

}  // namespace

BenchRow MeetingCostRow()
{
    const QString name = QStringLiteral("meeting's relay, 2000 pairs");
    const QString goal = QStringLiteral(">=1.0x rate, <=1.0x CPU/msg");
    const RelayCores at;
    if (!QFile::exists(QString::fromLatin1(kHaproxy)))
        return SkippedRow(name, goal, QStringLiteral("no %1 for the anchor").arg(kHaproxy));
    if (at.cores < 3)
        return SkippedRow(name, goal, QStringLiteral("%1 processors, 3 wanted").arg(at.cores));
    // Five pairs taking turns, ours first, then haproxy: a drift of the machine falls on both.
    std::vector<std::pair<RelayRun, RelayRun>> runs;
    std::vector<double> rateRatios, cpuRatios;
    bool allJoined = true;
    int atTheirLimit = 0;  // pairs where the ends' threads, not the relays, set both rates
    for (int i = 0; i < 5; ++i) {
        const RelayRun ours = ThroughHost(at);
        const RelayRun theirs = ThroughHaproxy(at);
        allJoined = allJoined && ours.joined == kPairs && theirs.joined == kPairs;
        rateRatios.push_back(theirs.messagesPerSecond > 0 ? ours.messagesPerSecond / theirs.messagesPerSecond : 0);
        cpuRatios.push_back(theirs.cpuMicros > 0 ? ours.cpuMicros / theirs.cpuMicros : 0);
        const auto limited = [](const RelayRun& r) { return r.generatorBusy >= 0.9 && r.relayBusy < 0.9; };
        atTheirLimit += limited(ours) && limited(theirs) ? 1 : 0;
        runs.emplace_back(ours, theirs);
    }
    const double rate = Median(rateRatios), cpu = Median(cpuRatios);
    // The figures shown are of the pair whose rate ratio is the median.
    const size_t shown = size_t(std::find(rateRatios.begin(), rateRatios.end(), rate) - rateRatios.begin());
    BenchRow r;
    r.name = name;
    r.goal = goal;
    r.ratio = rate;
    r.met = allJoined && rate >= 1.0 && cpu > 0 && cpu <= 1.0;
    std::sort(rateRatios.begin(), rateRatios.end());
    std::sort(cpuRatios.begin(), cpuRatios.end());
    // Joined, not formatted: a run's figures hold percent signs.
    r.figures = QStringLiteral("ours ") + RunFigures(runs[shown].first) + QStringLiteral(" vs haproxy ")
        + RunFigures(runs[shown].second)
        + QStringLiteral("; CPU/msg median %1x (pairs %2-%3x), rate pairs %4-%5x")
              .arg(cpu, 0, 'f', 2)
              .arg(cpuRatios.front(), 0, 'f', 2)
              .arg(cpuRatios.back(), 0, 'f', 2)
              .arg(rateRatios.front(), 0, 'f', 2)
              .arg(rateRatios.back(), 0, 'f', 2)
        + (atTheirLimit >= 3 ? QStringLiteral("; both relays at the ends' limit: the rate says nothing") : QString())
        + (allJoined ? QString() : QStringLiteral("; not all pairs joined"));
    return r;
}

// The host's added one-way delay for one meeting at a human pace while 10 000 wait and 1 000
// meetings play flat out from other sources.
BenchRow MeetingDelayRow()
{
    const QString name = QStringLiteral("meeting's delay, beside 1000 flat out");
    const QString goal = QStringLiteral("added p99 <=1 ms");
    const int cores = Cores();
    if (cores < 12)
        return SkippedRow(name, goal, QStringLiteral("%1 processors, 12 wanted").arg(cores));
    // The host as packaged, a worker for each of four processors; below them the two paced
    // pairs, the waiting crowd, and the flat-out ends on the rest.
    constexpr int kHostCores = 4, kWaiting = 10000, kFlatOut = 1000, kPaceMs = 50, kWindows = 5;
    constexpr double kSeconds = 50;
    const int hostFirst = cores - kHostCores;
    const int throughCpu = hostFirst - 1, directCpu = hostFirst - 2, crowdCpu = hostFirst - 3;
    const std::vector<int> flatCpus = CoreRange(0, std::min(8, crowdCpu));
    const int port = PortBelowLocalRange(kDelayPorts);
    Server bot(QStringLiteral(VIHTOL_BOT_BINARY), HostArguments(port), port, CoreList(hostFirst, kHostCores));
    QProcess crowd;
    crowd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    crowd.start(QStringLiteral("taskset"),
                {"-c", QString::number(crowdCpu), QCoreApplication::applicationFilePath(), "--waiting",
                 QString::number(port), QString::number(kWaiting), QStringLiteral("127.0.5.1")});
    crowd.waitForReadyRead(180000);
    const int waiting = crowd.readAllStandardOutput().trimmed().split(' ').value(1).toInt();
    const std::vector<EndPair> flat = Meetings(port, kFlatOut, 0x7f000401, 1);  // 127.0.4.1
    const std::optional<EndPair> through = Meet(port, INADDR_LOOPBACK, INADDR_LOOPBACK);
    int directPort = 0;
    const int listener = ListenOnLoopback(directPort);
    EndPair direct{DialFrom(INADDR_LOOPBACK, directPort), AcceptOne(listener)};
    ::close(listener);
    const bool directUp = direct.first >= 0 && direct.second >= 0 && Hear(direct);
    std::vector<std::vector<double>> throughDelays, directDelays;
    double flatRate = 0;
    if (through && directUp) {
        FlatOutPlay load(flat, flatCpus);
        QThread::msleep(1000);
        const FlatOutPlay::Reading before = load.Read();
        std::thread directThread([&] { directDelays = PlayPaced(direct, kPaceMs, kSeconds, kWindows, directCpu); });
        throughDelays = PlayPaced(*through, kPaceMs, kSeconds, kWindows, throughCpu);
        directThread.join();
        flatRate = MessagesPerSecond(before, load.Read());
    } else {
        CloseBoth(direct);
        if (through)
            CloseBoth(*through);
        for (const EndPair& pair : flat)
            CloseBoth(pair);
    }
    crowd.closeWriteChannel();
    crowd.waitForFinished(30000);
    // Each window's p99 added to the direct one's, the median of the windows counting: a
    // spell of the machine in one window does not decide.
    std::vector<double> added, allThrough, allDirect;
    for (size_t w = 0; w < throughDelays.size() && w < directDelays.size(); ++w) {
        added.push_back(Percentile(throughDelays[w], 99) - Percentile(directDelays[w], 99));
        allThrough.insert(allThrough.end(), throughDelays[w].begin(), throughDelays[w].end());
        allDirect.insert(allDirect.end(), directDelays[w].begin(), directDelays[w].end());
    }
    // Each end sends 1000 / kPaceMs messages a second.
    const double expected = 2 * kSeconds * 1000 / kPaceMs;
    const double addedP99 = Median(added);
    BenchRow r;
    r.name = name;
    r.goal = goal;
    r.ratio = addedP99 / 1000.0;  // against the 1 ms bound
    r.met = waiting == kWaiting && int(flat.size()) == kFlatOut && allThrough.size() >= 0.95 * expected
        && allDirect.size() >= 0.95 * expected && !added.empty() && addedP99 <= 1000.0;
    std::sort(added.begin(), added.end());
    r.figures = QStringLiteral("a message every %1 ms each way, %2 s: through the host median %3 us, p99 %4 us vs "
                               "direct median %5 us, p99 %6 us (%7 and %8 messages); added p99 median of %9 "
                               "windows %10 us (%11-%12); beside %13 waiting and %14 meetings at %15 msg/s; "
                               "%16 workers")
                    .arg(kPaceMs)
                    .arg(kSeconds, 0, 'f', 0)
                    .arg(Median(allThrough), 0, 'f', 0)
                    .arg(Percentile(allThrough, 99), 0, 'f', 0)
                    .arg(Median(allDirect), 0, 'f', 0)
                    .arg(Percentile(allDirect, 99), 0, 'f', 0)
                    .arg(allThrough.size())
                    .arg(allDirect.size())
                    .arg(kWindows)
                    .arg(addedP99, 0, 'f', 0)
                    .arg(added.empty() ? 0 : added.front(), 0, 'f', 0)
                    .arg(added.empty() ? 0 : added.back(), 0, 'f', 0)
                    .arg(waiting)
                    .arg(flat.size())
                    .arg(flatRate, 0, 'f', 0)
                    .arg(kHostCores);
    return r;
}
