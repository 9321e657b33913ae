#pragma once
#include <QHostAddress>
#include <QString>
#include <optional>

// Which addresses the internet can reach, as the router's answers and the machine's own
// addresses are judged before anything is told to the user.

// Whether an IPv4 address is one the internet routes to: not private, shared (carrier-grade
// NAT), loopback, link-local, reserved, documentation or multicast.
bool IsPublicIpv4(const QHostAddress& address);

// The machine's stable global IPv6 address, from the kernel's list of addresses (the text of
// /proc/net/if_inet6): global scope, neither temporary (privacy), deprecated, tentative nor
// failed, and not unique-local or documentation. None where there is no such address.
std::optional<QHostAddress> StableGlobalIpv6(const QString& ifInet6);
// The same from the running kernel.
std::optional<QHostAddress> StableGlobalIpv6();
