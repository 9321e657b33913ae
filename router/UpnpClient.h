#pragma once
#include "router/MappingOutcome.h"
#include "router/RouterProtocol.h"

#include <QString>
#include <atomic>

// UPnP IGD (v1 and v2) through miniupnpc. Its calls are synchronous, discovery alone waits its
// full delay, so the opening runs each on a thread of its own.

// Finds the router, its outside address, and makes its outside port `port` lead to this
// machine's `port` for `lease` seconds, described as `description`. A mapping of ours from an
// earlier run (this machine, this description) is taken over; one that leads to another
// machine, or to another program here, is reported and left as it is. A router that takes only
// mappings without an end gets one. Asks for nothing once `grantedElsewhere` is set.
MappingOutcome UpnpMap(uint16_t port, uint32_t lease, const QString& description, int discoveryMs,
                       const std::atomic<bool>& grantedElsewhere);
// Renews a mapping at the control address UpnpMap found.
MappingOutcome UpnpRenew(const MappingOutcome& granted, uint16_t port, const QString& description);
// Removes it; whether the router confirmed that it is gone.
bool UpnpRelease(const MappingOutcome& granted, uint16_t port);

// UPnP IGD as one of the opening's protocols, its discovery given `discoveryMs` (its answer
// may take a second more).
class UpnpProtocol : public RouterProtocol {
public:
    explicit UpnpProtocol(int discoveryMs) : discoveryMs_(discoveryMs) {}
    int AskMs() const override { return discoveryMs_ + 1000; }
    MappingOutcome Map(const MappingRequest& request, const std::atomic<bool>& grantedElsewhere) const override;
    MappingOutcome Renew(const MappingRequest& request, const MappingOutcome& granted) const override;
    bool Remove(const MappingRequest& request, const MappingOutcome& granted) const override;

private:
    int discoveryMs_;
};

// An IPv6 pinhole: IGDv2's firewall control, found over IPv6, lets the internet reach
// `address` on `port` for `lease` seconds.
struct Pinhole {
    bool opened = false;
    QString controlUrl, serviceType, id;
    QString reason;  // where it was not opened and the router said why
};
Pinhole UpnpOpenPinhole(const QString& address, uint16_t port, uint32_t lease, int discoveryMs);
bool UpnpRenewPinhole(const Pinhole& pinhole, uint32_t lease);
bool UpnpClosePinhole(const Pinhole& pinhole);

// miniupnpc's and the router's error codes, as the mapping reports them.
MappingOutcome UpnpFailure(int code);
