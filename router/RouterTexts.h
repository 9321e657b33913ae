#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

// What the user is told of the router, as the window's log and the computer's report say it.
// Each is said once, not on every renewal. Addresses stand alone on their last line, to be
// copied from the log.
namespace routertexts {

QString Asking();
// The router lets the port in: the address to give the friend.
QString Opened(const QString& outside);
// The machine's own IPv6 address, and whether the router opened its firewall to it.
QString Ipv6(const QString& address, bool pinholeOpened);
QString NotPublic(const QString& outside);
QString NoAnswer();
QString Refused(const QString& reason);
// `machine`: the machine the outside port leads to, where the router said; `ownAddress` is
// this machine's, as the router sees it.
QString HeldByAnother(const QString& machine, const QString& ownAddress);
// The router offered outside port `offered` instead, of no use to a guest: given back.
QString OtherPort(uint16_t offered);
QString OtherNetwork();
QString PortNotOurs();
// The leave withdrawn while the router had opened nothing.
QString Withdrawn();
// The router's mapping removed: because the leave was withdrawn, or else because another
// program took the port; `confirmed` where the router said so in time, else the mapping ends
// with its lease at `leaseEnds` (invalid: a mapping without an end).
QString Removed(bool leaveWithdrawn, bool confirmed, const QDateTime& leaseEnds);

}  // namespace routertexts

// The router's reasons for a no, in the user's words: libnatpmp's negative errors (its own
// texts are English) and UPnP's error codes (the router's and miniupnpc's own negative ones).
QString NatPmpReason(int error);
QString UpnpReason(int code);
