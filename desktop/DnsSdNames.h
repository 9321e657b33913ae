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

// One line of the address box's list: «Петя — 192.168.1.5», «Компьютер (сильный) — …».
QString GameLine(const QString& nick, const QString& level, const QString& address);

}  // namespace dnssd
