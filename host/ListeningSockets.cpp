/*
 * Opens the host's TCP sockets, each already listening when it is handed out. ListenOn and
 * ListenGroup go through FamilyWithIpv6, which tries a dual-stack socket first, then through
 * StartListening; ListenOnAddress does the whole sequence itself. On failure whatever was opened
 * is closed, and errno is saved around close, which may overwrite it.
 */
#include "host/ListeningSockets.h"

#include <QFile>
#include <QHostAddress>
#include <cstring>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The kernel cuts a longer backlog down to this setting, so asking for exactly it gets the longest
// queue there is. Where it cannot be read, the compiled-in SOMAXCONN serves.
int ListenBacklog()
{
    QFile f(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool ok = false;
    const int n = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt(&ok) : 0;
    return ok && n > 0 ? n : SOMAXCONN;
}

// A socket of `family` bound to every address; -1 with errno set where it cannot be had.
int BoundSocket(int family, int port, bool shared)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1, off = 0;
    // Without it, a restarted host could not bind while connections of the last one linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (shared)
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        // Set explicitly, because the system's default for it can be changed.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);  // IPv4 peers too
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(quint16(port));
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(quint16(port));
        length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int FamilyWithIpv6(int port, bool shared)
{
    const int fd = BoundSocket(AF_INET6, port, shared);
    // A taken port is final: trying IPv4 after it could succeed beside an IPv6-only holder and
    // hide the conflict. Other errors fall back to IPv4.
    if (fd >= 0 || errno == EADDRINUSE)
        return fd;
    return BoundSocket(AF_INET, port, shared);
}

bool StartListening(int fd)
{
    return ::listen(fd, ListenBacklog()) == 0;
}

}  // namespace

int ListenOn(int port)
{
    const int fd = FamilyWithIpv6(port, false);
    if (fd < 0)
        return -1;
    if (StartListening(fd))
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

std::vector<int> ListenGroup(int port, int count)
{
    std::vector<int> group;
    // Any program of the same user could join a group already on the port and take its share
    // of the connections: a second host is refused instead, as a host alone refuses it. A
    // socket that does not share tells whether anything holds the port now.
    const int guard = FamilyWithIpv6(port, false);
    // The guard never listens, so it takes no connections. It has to be closed before the loop: a
    // socket without SO_REUSEPORT would keep the group off the port.
    if (guard < 0)
        return group;
    ::close(guard);
    for (int i = 0; i < count; ++i) {
        const int fd = FamilyWithIpv6(port, true);
        // All or nothing: if the third of four fails, the first two are closed with it. The
        // failing socket is not in the group yet, hence its own close.
        if (fd < 0 || !StartListening(fd)) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            for (int g : group)
                ::close(g);
            group.clear();
            errno = error;
            return group;
        }
        group.push_back(fd);
    }
    return group;
}

int ListenOnAddress(const QHostAddress& address, int port)
{
    sockaddr_storage where{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&where);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(quint16(port));
        // These bytes are in network order already and are copied as they are, whereas
        // toIPv4Address gives a number in host order, which needs htonl.
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&where);
        a->sin_family = AF_INET;
        a->sin_port = htons(quint16(port));
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *a;
    }
    const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
