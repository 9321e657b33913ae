#include "LoadGenerator.h"
#include "BenchSupport.h"
#include "GameRules.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

struct LoadPeer {
    int fd = -1;
    std::string in;
    std::string out;
    plain::Board board = plain::Empty();
    char mine = 'O';  // the host holds X in the first game
    bool joined = false;
    bool myTurn = false;
    bool awaiting = false;      // a move of ours waits for the host's answer
    bool sentMeasured = false;  // that move was made while measuring
    Clock::time_point sentAt;
    Clock::time_point dueAt;  // at a pace: when our next move may go
};

struct Shared {
    std::atomic<int> joined{0};
    std::atomic<bool> measuring{false};
    std::atomic<bool> draining{false};  // no more moves of ours: the last are answered
    std::atomic<bool> stop{false};
};

struct Counts {
    std::vector<double> samples;
    long long hostMoves = 0;  // every move the host sent while measuring
    long long awaited = 0;    // moves of ours made while measuring that expect an answer
    long long answered = 0;   // of those, answered
};

// Connected, introduced at once as the window introduces itself, then non-blocking.
int Connect(int port, unsigned sourceIp, const std::string& introduction)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (sourceIp != 0) {  // each loopback address has ports of its own: more than 28 000 peers
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(sourceIp);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        ::send(fd, introduction.data(), introduction.size(), MSG_NOSIGNAL);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void Flush(LoadPeer& p)
{
    while (!p.out.empty()) {
        const ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        p.out.erase(0, size_t(n));
    }
}

void Place(LoadPeer& p, int cell, char mark)
{
    p.board[size_t(cell - 1)] = mark;
    if (plain::Judge(p.board)) {
        p.board = plain::Empty();
        p.mine = p.mine == 'X' ? 'O' : 'X';
        p.myTurn = p.mine == 'X';
    } else {
        p.myTurn = mark != p.mine;
    }
}

void MoveIfDue(LoadPeer& p, int paceMs, Clock::time_point now, Shared& shared, Counts& counts)
{
    // paceMs < 0: each move when its time comes (dueAt), set as the host's move came.
    if (!p.joined || !p.myTurn || p.awaiting || (paceMs != 0 && now < p.dueAt) || shared.draining)
        return;
    const int cell = plain::FirstFree(p.board);
    if (cell == 0)
        return;
    p.out += "HOD" + std::to_string(cell) + '\0';
    p.sentAt = now;
    if (paceMs > 0)
        p.dueAt = now + std::chrono::milliseconds(paceMs);
    Place(p, cell, p.mine);
    // A move of ours that ended the game leaves us to open the next: the host answers none.
    p.awaiting = !p.myTurn;
    p.sentMeasured = p.awaiting && shared.measuring;
    counts.awaited += p.sentMeasured ? 1 : 0;
    Flush(p);
    if (!p.awaiting && paceMs == 0)
        MoveIfDue(p, paceMs, now, shared, counts);
}

void Worker(const LoadOptions& o, int count, int first, int cpu, Shared& shared, Counts& counts)
{
    const int pace = o.answerAfterMs > 0 ? -1 : o.paceMs;
    PinThisThread(cpu);
    const int ep = epoll_create1(0);
    std::vector<LoadPeer> peers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        LoadPeer& p = peers[size_t(i)];
        p.fd = Connect(o.port, o.sourceIp, "infload" + std::to_string(first + i) + '\0');
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, p.fd, &e);
    }
    std::vector<epoll_event> events(1024);
    std::minstd_rand random(uint32_t(first + 1));
    while (!shared.stop) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), pace != 0 ? 1 : 10);
        const Clock::time_point now = Clock::now();
        for (int k = 0; k < n; ++k) {
            LoadPeer& p = peers[events[size_t(k)].data.u32];
            if (events[size_t(k)].events & EPOLLOUT) {
                Flush(p);
                if (p.out.empty()) {
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.u32 = events[size_t(k)].data.u32;
                    epoll_ctl(ep, EPOLL_CTL_MOD, p.fd, &e);
                }
            }
            if (!(events[size_t(k)].events & EPOLLIN))
                continue;
            char buffer[8192];
            const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                continue;
            p.in.append(buffer, size_t(got));
            size_t start = 0;
            for (size_t end; (end = p.in.find('\0', start)) != std::string::npos; start = end + 1) {
                const std::string m = p.in.substr(start, end - start);
                if (m.compare(0, 3, "in2") == 0 && !p.joined) {
                    p.joined = true;
                    shared.joined++;
                    // At a pace, the peers' moves are spread over the interval, as people's are.
                    if (o.paceMs > 0)
                        p.dueAt = now + std::chrono::microseconds(random() % (o.paceMs * 1000));
                } else if (m.compare(0, 3, "HOD") == 0 && m.size() >= 4) {
                    if (shared.measuring)
                        ++counts.hostMoves;
                    if (p.awaiting && shared.measuring)
                        counts.samples.push_back(MicrosSince(p.sentAt));
                    if (p.awaiting && p.sentMeasured)
                        ++counts.answered;
                    p.awaiting = false;
                    if (o.answerAfterMs > 0)
                        p.dueAt = now + std::chrono::milliseconds(o.answerAfterMs);
                    Place(p, m[3] - '0', p.mine == 'X' ? 'O' : 'X');
                }
            }
            p.in.erase(0, start);
            MoveIfDue(p, pace, now, shared, counts);
        }
        if (pace != 0)
            for (LoadPeer& p : peers)
                MoveIfDue(p, pace, now, shared, counts);
    }
    for (LoadPeer& p : peers)
        ::close(p.fd);
    ::close(ep);
}

}  // namespace

LoadResult RunLoad(const LoadOptions& o)
{
    Shared shared;
    std::vector<Counts> counts(size_t(o.threads));
    std::vector<std::thread> workers;
    const int each = o.matches / o.threads;
    for (int t = 0; t < o.threads; ++t) {
        const int count = t + 1 == o.threads ? o.matches - each * t : each;
        const int cpu = o.cpus.empty() ? -1 : o.cpus[size_t(t) % o.cpus.size()];
        workers.emplace_back(Worker, std::cref(o), count, each * t, cpu, std::ref(shared), std::ref(counts[size_t(t)]));
    }
    const Clock::time_point joinBy =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.joinSeconds));
    while (shared.joined < o.matches && Clock::now() < joinBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmUpSeconds));
    if (o.onMeasuring)
        o.onMeasuring();
    const Clock::time_point start = Clock::now();
    shared.measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    shared.measuring = false;
    if (o.onMeasured)
        o.onMeasured();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    shared.draining = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shared.stop = true;
    for (std::thread& w : workers)
        w.join();
    LoadResult r;
    r.joined = shared.joined;
    long long total = 0;
    for (const Counts& c : counts) {
        total += c.hostMoves;
        r.unanswered += c.awaited - c.answered;
        r.replyMicros.insert(r.replyMicros.end(), c.samples.begin(), c.samples.end());
    }
    r.movesPerSecond = double(total) / elapsed;
    return r;
}
