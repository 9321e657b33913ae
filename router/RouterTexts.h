#pragma once
#include <QString>

// What the log says of the router, in the window's own words. Each is said once, not on
// every renewal. Addresses stand alone on their last line, to be copied from the log.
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
QString OtherNetwork();
QString PortNotOurs();
// `wasOpen`: the router had opened the port, and has been asked to close it.
QString Withdrawn(bool wasOpen);

}  // namespace routertexts

// The router's reasons for a no, in the user's words: libnatpmp's negative errors (its own
// texts are English) and UPnP's error codes (the router's and miniupnpc's own negative ones).
QString NatPmpReason(int error);
QString UpnpReason(int code);
