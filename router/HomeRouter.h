#pragma once
#include <QHostAddress>
#include <QString>
#include <optional>

// The router a leave to ask was given for is known by its hardware address on the local
// network: the kernel learns it from the router's own frames, before anything is asked of the
// router, and a café's router has another. Its IPv4 address alone would not do: most homes and
// cafés use the same few.

// The IPv4 default gateway, from the text of /proc/net/route.
std::optional<QHostAddress> DefaultGateway(const QString& procNetRoute);
// The hardware address the kernel holds for `address`, from the text of /proc/net/arp, in
// lower case ("aa:bb:cc:dd:ee:ff"); none where the entry is missing or not complete.
QString HardwareAddressOf(const QHostAddress& address, const QString& procNetArp);

struct HomeRouter {
    QHostAddress address;     // its IPv4 address on this network
    QString hardwareAddress;  // empty where the kernel has not learnt it
};
// The router of the network the machine is on now; none without a default route. A gateway
// whose hardware address the kernel has not learnt yet is sent one empty datagram to its
// discard port (9), so that the kernel asks for it, and is given `waitMs` to answer.
std::optional<HomeRouter> CurrentHomeRouter(int waitMs);
