#include "core/TcpConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Keep-alive covers the idle link, and the user timeout bounds both cases, since Linux would
// otherwise retransmit unacknowledged data for about fifteen minutes, with keep-alive held off
// meanwhile. Probes every 5 s after 15 s of quiet give a lossy but honest link some fifteen
// tries before the 90 s are up, and a game's few small messages are a thin stream,
// retransmitted at a steady pace. None of it adds to the stream.
void TuneTcpConnection(int fd)
{
    if (fd < 0)
        return;
    int on = 1;
    int idle = 15, interval = 5, count = 18;
    unsigned int userTimeoutMs = 90000;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    setsockopt(fd, IPPROTO_TCP, TCP_THIN_LINEAR_TIMEOUTS, &on, sizeof on);
}

void HalfClose(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_WR);
}
