#pragma once
#include <QByteArray>
#include <QString>

// What a game is announced as on the local network (DNS-SD, service type _vihtol._tcp).
namespace dnssd {

inline constexpr char kServiceType[] = "_vihtol._tcp";

// The instance name: the nickname cut to 63 bytes of UTF-8 at a character's boundary, which
// is what DNS-SD takes; «Вихтоль» for an empty one.
QString InstanceName(const QString& nick);

// A TXT entry "key=value", cut to 250 bytes at a character's boundary.
QByteArray TxtEntry(const QByteArray& key, const QString& value);

// The value of `key` in a TXT record's entries; empty where there is none.
QString TxtValue(const QList<QByteArray>& txt, const QByteArray& key);

// A name as the network gave it, made fit to show: only printable text (control and format
// characters, line and paragraph separators gone), each run of blanks one blank, none at
// either end.
QString ShownName(const QString& name);

// One line of the address box's list: «Петя — 192.168.1.5», «Компьютер (сильный) — …». The
// name is isolated (U+2068 … U+2069), so that a right-to-left name cannot move the address
// before it; `nick` is as ShownName leaves it.
QString GameLine(const QString& nick, const QString& level, const QString& address);

// Whether a guest could connect to an address a game resolved to: one unicast IPv4 address of
// another machine (link-local too), not loopback, multicast, broadcast, nor in 0.0.0.0/8.
bool Reachable(const QString& address);

}  // namespace dnssd
