#include "host/SharedListenerWatch.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

void Raise(int eventFd)
{
    const uint64_t one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Clear(int eventFd)
{
    uint64_t count = 0;
    while (::read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

SharedListenerWatch::SharedListenerWatch(const std::vector<int>& listeners)
    : listeners_(listeners),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      ready_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      taken_(eventfd(0, EFD_CLOEXEC)),
      stop_(eventfd(0, EFD_CLOEXEC))
{
    WatchListeners();
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = stop_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &e);
    // Signals stay the worker's own: the thread starts with all of them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SharedListenerWatch::~SharedListenerWatch()
{
    Raise(stop_);
    thread_.join();
    for (int fd : {epoll_, ready_, taken_, stop_})
        ::close(fd);
}

void SharedListenerWatch::WatchListeners()
{
    for (int fd : listeners_) {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLEXCLUSIVE;
        e.data.fd = fd;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    }
}

void SharedListenerWatch::Taken()
{
    Clear(ready_);
    Raise(taken_);
}

void SharedListenerWatch::Watch()
{
    for (;;) {
        epoll_event events[4];
        const int n = epoll_wait(epoll_, events, 4, -1);
        if (n < 0 && errno != EINTR)
            return;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == stop_)
                return;
        }
        if (n <= 0)
            continue;
        // The kernel wakes the first idle waiter in the order they came: where connections come
        // slowly, one worker would take them all. Watching anew puts this one last in that order.
        for (int fd : listeners_)
            epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        WatchListeners();
        Raise(ready_);
        // Not waiting in epoll_wait while the worker takes them: the kernel wakes another
        // worker's thread for the next connection meanwhile.
        pollfd wait[2] = {{taken_, POLLIN, 0}, {stop_, POLLIN, 0}};
        while (::poll(wait, 2, -1) < 0 && errno == EINTR) {
        }
        if (wait[1].revents)
            return;
        Clear(taken_);
    }
}
