#pragma once
#include "host/SharedListenerWatch.h"

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <vector>

// Where the host's newcomers come from: its listening sockets, in the host's epoll set under a
// null pointer (every connection has a pointer of its own), or, where other workers accept on
// the same sockets, the thread that watches them (host/SharedListenerWatch.h). Newcomers are
// taken a bounded number a wake; while descriptors run short they wait in the kernel's queue
// (Pause), where other workers may take them meanwhile.
class Acceptor {
public:
    // The new connections taken from each listener in a wake.
    static constexpr int kAcceptsPerWake = 64;

    explicit Acceptor(int epollFd) : epollFd_(epollFd) {}
    ~Acceptor() { Close(); }
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // Takes the listening sockets, to close when done; `shared`: other workers accept on them.
    void Take(std::vector<int> listeners, bool shared);
    bool Listening() const { return !listeners_.empty(); }
    bool Paused() const { return paused_; }
    // The port the first socket listens on; `otherwise` where there is none.
    int Port(int otherwise) const;

    // Accepts what waits, each to `take(fd, address)`, until the listeners are empty, their
    // share of the wake is taken, or Pause is called; `shortOf()` where the system has no
    // descriptor to give.
    template <class Take, class ShortOf> void Accept(Take take, ShortOf shortOf)
    {
        for (size_t l = 0; l < listeners_.size(); ++l) {
            for (int i = 0; i < kAcceptsPerWake && !paused_ && l < listeners_.size(); ++i) {
                sockaddr_storage address{};
                socklen_t length = sizeof address;
                const int fd = accept4(listeners_[l], reinterpret_cast<sockaddr*>(&address), &length,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    take(fd, address);
                    continue;
                }
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    shortOf();
                if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO)
                    break;
            }
        }
    }
    // Where other workers share the listeners: this one has taken what it would.
    void Taken();
    // Newcomers wait in the kernel's queue until Resume; whether it was not paused already.
    bool Pause();
    void Resume();
    // Takes nobody any more: the listeners and their watch are closed.
    void Close();

private:
    int epollFd_;
    std::vector<int> listeners_;
    // Where workers share the listeners: not in the epoll set, watched by a thread of this one.
    std::unique_ptr<SharedListenerWatch> sharedWatch_;
    bool paused_ = false;
};
