#pragma once
#include "router/MappingOutcome.h"

#include <QString>
#include <atomic>
#include <cstdint>

// What the opening asks of the router for one port.
struct MappingRequest {
    uint16_t port = 2100;
    uint32_t lease = 3600;  // seconds
    QString description;    // how the router lists the mapping, where it lists them
};

// One protocol by which a home router is asked to let the internet reach a port. Each call
// blocks until the router answers or the protocol's own deadline has passed, so the opening
// runs each on a thread of its own; an object is shared by those threads and keeps no state
// between calls. A no comes back in the outcome, in the user's words (router/RouterTexts.h).
class RouterProtocol {
public:
    virtual ~RouterProtocol() = default;
    // The longest that Map takes.
    virtual int AskMs() const = 0;
    // Asks for the router's outside port `request.port` to lead to this machine's; asks for
    // nothing once `grantedElsewhere` is set (another protocol's mapping stands).
    virtual MappingOutcome Map(const MappingRequest& request, const std::atomic<bool>& grantedElsewhere) const = 0;
    // Renews what Map granted, for another lease.
    virtual MappingOutcome Renew(const MappingRequest& request, const MappingOutcome& granted) const = 0;
    // Removes it; whether the router confirmed in time.
    virtual bool Remove(const MappingRequest& request, const MappingOutcome& granted) const = 0;
};
