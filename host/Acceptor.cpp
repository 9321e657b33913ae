#include "host/Acceptor.h"
#include "core/TcpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <unistd.h>

void Acceptor::Take(std::vector<int> listeners, bool shared)
{
    listeners_ = std::move(listeners);
    // A connection accepted takes its options from the listener: set once here, and a storm of
    // newcomers costs no seven system calls each.
    for (int fd : listeners_)
        TuneTcpConnection(fd);
    if (shared && !listeners_.empty())
        sharedWatch_ = std::make_unique<SharedListenerWatch>(listeners_);
    Resume();
}

int Acceptor::Port(int otherwise) const
{
    if (listeners_.empty())
        return otherwise;
    // A socket handed in says itself where it listens.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(listeners_.front(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return otherwise;
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

void Acceptor::Taken()
{
    if (sharedWatch_ && !paused_)
        sharedWatch_->Taken();
}

bool Acceptor::Pause()
{
    if (paused_ || listeners_.empty())
        return false;
    paused_ = true;
    if (sharedWatch_)
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, sharedWatch_->Ready(), nullptr);  // the others take them meanwhile
    else
        for (int fd : listeners_)
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    return true;
}

void Acceptor::Resume()
{
    paused_ = false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;  // newcomers: every connection has its own pointer
    if (sharedWatch_) {
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, sharedWatch_->Ready(), &e);
        return;
    }
    for (int fd : listeners_)
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
}

void Acceptor::Close()
{
    if (sharedWatch_) {
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, sharedWatch_->Ready(), nullptr);
        sharedWatch_.reset();
    }
    for (int fd : listeners_) {
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
    }
    listeners_.clear();
}
