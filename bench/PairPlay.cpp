#include "PairPlay.h"
#include "BenchSupport.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void NonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Messages of a move's size, enough of them for any answer at once.
const char* Messages()
{
    static const std::string bytes = [] {
        std::string b;
        for (int i = 0; i < 4096; ++i)
            b.append("HOD5", 4).push_back('\0');
        return b;
    }();
    return bytes.data();
}

struct End {
    int fd = -1;
    int partial = 0;     // bytes of a message begun, not yet whole
    long long owed = 0;  // bytes of answers the socket did not take yet
    bool writing = false;
};

}  // namespace

struct FlatOutPlay::Thread {
    std::vector<End> ends;
    std::vector<int> serving;  // the ends that open their pair's play
    int cpu = -1;
    alignas(64) std::atomic<long long> messages{0};
    std::thread thread;

    void Send(int ep, End& e, size_t index)
    {
        while (e.owed > 0) {
            const size_t chunk = size_t(std::min<long long>(e.owed, 4096LL * kMessageBytes));
            const ssize_t n = ::send(e.fd, Messages(), chunk, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            e.owed -= n;
        }
        if ((e.owed > 0) != e.writing) {
            e.writing = e.owed > 0;
            epoll_event ev{};
            ev.events = EPOLLIN | (e.writing ? EPOLLOUT : 0u);
            ev.data.u64 = index;
            epoll_ctl(ep, EPOLL_CTL_MOD, e.fd, &ev);
        }
    }

    void Run(const std::atomic<bool>& stop)
    {
        PinThisThread(cpu);
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        for (size_t i = 0; i < ends.size(); ++i) {
            NonBlocking(ends[i].fd);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(ep, EPOLL_CTL_ADD, ends[i].fd, &ev);
        }
        for (int i : serving) {
            ends[size_t(i)].owed = kMessageBytes;
            Send(ep, ends[size_t(i)], size_t(i));
        }
        std::vector<epoll_event> events(1024);
        char buffer[65536];
        while (!stop.load(std::memory_order_relaxed)) {
            const int n = epoll_wait(ep, events.data(), int(events.size()), 10);
            long long got = 0;
            for (int k = 0; k < n; ++k) {
                const size_t index = events[size_t(k)].data.u64;
                End& e = ends[index];
                if (!(events[size_t(k)].events & (EPOLLIN | EPOLLOUT))) {  // an error, or both ways shut
                    epoll_ctl(ep, EPOLL_CTL_DEL, e.fd, nullptr);
                    continue;
                }
                if (events[size_t(k)].events & EPOLLIN) {
                    const ssize_t read = ::recv(e.fd, buffer, sizeof buffer, 0);
                    if (read > 0) {
                        const long long whole = (e.partial + read) / kMessageBytes;
                        e.partial = int((e.partial + read) % kMessageBytes);
                        got += whole;
                        e.owed += whole * kMessageBytes;
                    } else if (read == 0) {  // the relay let go of it: nothing more here
                        epoll_ctl(ep, EPOLL_CTL_DEL, e.fd, nullptr);
                        continue;
                    }
                }
                Send(ep, e, index);
            }
            messages.fetch_add(got, std::memory_order_relaxed);
        }
        ::close(ep);
        for (End& e : ends)
            ::close(e.fd);
    }
};

FlatOutPlay::FlatOutPlay(const std::vector<EndPair>& pairs, const std::vector<int>& cpus)
{
    const size_t count = std::max<size_t>(1, cpus.size());
    for (size_t t = 0; t < count; ++t) {
        threads_.push_back(std::make_unique<Thread>());
        threads_.back()->cpu = cpus.empty() ? -1 : cpus[t];
    }
    // A pair's two ends on two threads, where there are two: as two players' machines.
    for (size_t i = 0; i < pairs.size(); ++i) {
        Thread& a = *threads_[i % count];
        a.serving.push_back(int(a.ends.size()));
        a.ends.push_back(End{pairs[i].first});
        threads_[(i + 1) % count]->ends.push_back(End{pairs[i].second});
    }
    for (auto& t : threads_)
        t->thread = std::thread([this, thread = t.get()] { thread->Run(stop_); });
}

FlatOutPlay::~FlatOutPlay()
{
    stop_ = true;
    for (auto& t : threads_)
        t->thread.join();
}

FlatOutPlay::Reading FlatOutPlay::Read() const
{
    Reading r;
    for (const auto& t : threads_) {
        r.messages += t->messages.load(std::memory_order_relaxed);
        clockid_t clock;
        timespec spent{};
        if (pthread_getcpuclockid(t->thread.native_handle(), &clock) == 0)
            clock_gettime(clock, &spent);
        r.threadSeconds.push_back(double(spent.tv_sec) + double(spent.tv_nsec) / 1e9);
    }
    r.at = Clock::now();
    return r;
}

double MessagesPerSecond(const FlatOutPlay::Reading& from, const FlatOutPlay::Reading& to)
{
    const double seconds = std::chrono::duration<double>(to.at - from.at).count();
    return seconds > 0 ? double(to.messages - from.messages) / seconds : 0;
}

double BusiestThread(const FlatOutPlay::Reading& from, const FlatOutPlay::Reading& to)
{
    const double seconds = std::chrono::duration<double>(to.at - from.at).count();
    double busiest = 0;
    for (size_t i = 0; i < std::min(from.threadSeconds.size(), to.threadSeconds.size()); ++i)
        busiest = std::max(busiest, (to.threadSeconds[i] - from.threadSeconds[i]) / seconds);
    return busiest;
}

std::vector<std::vector<double>> PlayPaced(EndPair pair, int paceMs, double seconds, int windows, int cpu)
{
    PinThisThread(cpu);
    // A message: the moment it was sent, in nanoseconds of the steady clock, and padding to a
    // chat line's size.
    constexpr size_t kBytes = 16;
    struct Paced {
        int fd;
        Clock::time_point due;
        std::string in;
    };
    const Clock::time_point start = Clock::now();
    const auto pace = std::chrono::milliseconds(paceMs);
    Paced ends[2] = {{pair.first, start, {}}, {pair.second, start + pace / 2, {}}};
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < 2; ++i) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, ends[i].fd, &ev);
    }
    std::vector<std::vector<double>> delays(size_t(std::max(1, windows)));
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The last messages sent have a while to arrive.
    const Clock::time_point sendsEnd = start + length, end = sendsEnd + std::chrono::milliseconds(200);
    for (Clock::time_point now = start; now < end; now = Clock::now()) {
        Clock::time_point next = end;
        for (Paced& p : ends) {
            if (now >= p.due && now < sendsEnd) {
                char message[kBytes];
                std::memset(message, '.', sizeof message);
                const long long stamp =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
                std::memcpy(message, &stamp, sizeof stamp);
                ::send(p.fd, message, sizeof message, MSG_NOSIGNAL);
                p.due += pace;
            }
            next = std::min(next, p.due);
        }
        // Rounded up: the thread sleeps between messages, as a player's machine does, and a
        // message a little late still carries the moment it went.
        const int waitMs =
            int(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
        epoll_event events[2];
        const int n = epoll_wait(ep, events, 2, waitMs);
        const Clock::time_point arrived = Clock::now();
        for (int k = 0; k < n; ++k) {
            Paced& p = ends[events[k].data.u32];
            char buffer[4096];
            const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                epoll_ctl(ep, EPOLL_CTL_DEL, p.fd, nullptr);
                continue;
            }
            p.in.append(buffer, size_t(got));
            size_t at = 0;
            for (; p.in.size() - at >= kBytes; at += kBytes) {
                long long stamp;
                std::memcpy(&stamp, p.in.data() + at, sizeof stamp);
                const Clock::time_point sent{std::chrono::nanoseconds(stamp)};
                const double since = std::chrono::duration<double>(sent - start).count();
                const size_t window = std::min(delays.size() - 1, size_t(since / seconds * double(delays.size())));
                delays[window].push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
            }
            p.in.erase(0, at);
        }
    }
    ::close(ep);
    ::close(pair.first);
    ::close(pair.second);
    return delays;
}
