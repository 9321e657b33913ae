#include "LoadGenerator.h"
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
    bool awaiting = false;  // a move of ours waits for the host's answer
    Clock::time_point sentAt;
    Clock::time_point dueAt;  // at a pace: when our next move may go
};

struct Shared {
    std::atomic<int> joined{0};
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
};

// Connected, introduced at once as the window introduces itself, then non-blocking.
int Connect(int port, const std::string& introduction)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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

void MoveIfDue(LoadPeer& p, int paceMs, Clock::time_point now)
{
    if (!p.joined || !p.myTurn || p.awaiting || (paceMs > 0 && now < p.dueAt))
        return;
    const int cell = plain::FirstFree(p.board);
    if (cell == 0)
        return;
    p.out += "HOD" + std::to_string(cell) + '\0';
    p.sentAt = now;
    p.dueAt = now + std::chrono::milliseconds(paceMs);
    Place(p, cell, p.mine);
    // A move of ours that ended the game leaves us to open the next: the host answers none.
    p.awaiting = !p.myTurn;
    Flush(p);
    if (!p.awaiting && paceMs == 0)
        MoveIfDue(p, paceMs, now);
}

void Worker(const LoadOptions& o, int count, int first, Shared& shared, std::vector<double>& samples,
            long long& answers)
{
    const int ep = epoll_create1(0);
    std::vector<LoadPeer> peers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        LoadPeer& p = peers[size_t(i)];
        p.fd = Connect(o.port, "infload" + std::to_string(first + i) + '\0');
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, p.fd, &e);
    }
    std::vector<epoll_event> events(1024);
    std::minstd_rand random(uint32_t(first + 1));
    while (!shared.stop) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), o.paceMs > 0 ? 1 : 10);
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
                    if (p.awaiting && shared.measuring) {
                        samples.push_back(MicrosSince(p.sentAt));
                        ++answers;
                    }
                    p.awaiting = false;
                    Place(p, m[3] - '0', p.mine == 'X' ? 'O' : 'X');
                }
            }
            p.in.erase(0, start);
            MoveIfDue(p, o.paceMs, now);
        }
        if (o.paceMs > 0)
            for (LoadPeer& p : peers)
                MoveIfDue(p, o.paceMs, now);
    }
    for (LoadPeer& p : peers)
        ::close(p.fd);
    ::close(ep);
}

}  // namespace

LoadResult RunLoad(const LoadOptions& o)
{
    Shared shared;
    std::vector<std::vector<double>> samples(size_t(o.threads));
    std::vector<long long> answers(size_t(o.threads), 0);
    std::vector<std::thread> workers;
    const int each = o.matches / o.threads;
    for (int t = 0; t < o.threads; ++t) {
        const int count = t + 1 == o.threads ? o.matches - each * t : each;
        workers.emplace_back(Worker, std::cref(o), count, each * t, std::ref(shared), std::ref(samples[size_t(t)]),
                             std::ref(answers[size_t(t)]));
    }
    const Clock::time_point joinBy = Clock::now() + std::chrono::seconds(30);
    while (shared.joined < o.matches && Clock::now() < joinBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::duration<double>(o.warmUpSeconds));
    const Clock::time_point start = Clock::now();
    shared.measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    shared.measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    shared.stop = true;
    for (std::thread& w : workers)
        w.join();
    LoadResult r;
    r.joined = shared.joined;
    long long total = 0;
    for (int t = 0; t < o.threads; ++t) {
        total += answers[size_t(t)];
        r.replyMicros.insert(r.replyMicros.end(), samples[size_t(t)].begin(), samples[size_t(t)].end());
    }
    r.movesPerSecond = double(total) / elapsed;
    return r;
}
