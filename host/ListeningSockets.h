#pragma once
#include <vector>

class QHostAddress;

// The host's listening sockets on every address, IPv6 and IPv4 on one socket where the system
// has IPv6, else IPv4 alone.

// One socket for a host that works alone; -1 with errno set where the port cannot be had.
int ListenOn(int port);

// One socket for each of `count` workers on the same port (SO_REUSEPORT): the kernel spreads
// new connections among them, and wakes only the worker whose socket the connection is for.
// Empty, errno set, when the port is taken, by another program or by another host of ours:
// the group is made only on a free port.
std::vector<int> ListenGroup(int port, int count);

// A socket on one address alone (the metrics' loopback, say); -1 with errno set.
int ListenOnAddress(const QHostAddress& address, int port);
