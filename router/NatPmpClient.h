#pragma once
#include "router/MappingOutcome.h"
#include "router/RouterProtocol.h"

#include <atomic>

// NAT-PMP (RFC 6886) through libnatpmp, to the default gateway. Each call blocks until the
// router answers or `deadlineMs` has passed (libnatpmp alone retries for minutes), so the
// opening runs each on a thread of its own.

// Asks for the router's outside address and, where it is public, for its outside port `port`
// to lead to this machine's `port` for `lease` seconds; any other outside port granted is
// given back (OtherPort). Asks for nothing once `grantedElsewhere` is set.
MappingOutcome NatPmpMap(uint16_t port, uint32_t lease, int deadlineMs, const std::atomic<bool>& grantedElsewhere);
// Renews a mapping: the same request again.
MappingOutcome NatPmpRenew(uint16_t port, uint32_t lease, int deadlineMs);
// Removes the mapping of `port` (a lease of 0); whether the router confirmed it in time.
bool NatPmpRelease(uint16_t port, int deadlineMs);

// libnatpmp's result of a failed request, in the user's words; what NatPmpMap reports.
MappingOutcome NatPmpFailure(int error);

// NAT-PMP as one of the opening's protocols, each request given `deadlineMs`.
class NatPmpProtocol : public RouterProtocol {
public:
    explicit NatPmpProtocol(int deadlineMs) : deadlineMs_(deadlineMs) {}
    int AskMs() const override { return deadlineMs_; }
    MappingOutcome Map(const MappingRequest& request, const std::atomic<bool>& grantedElsewhere) const override;
    MappingOutcome Renew(const MappingRequest& request, const MappingOutcome& granted) const override;
    bool Remove(const MappingRequest& request, const MappingOutcome& granted) const override;

private:
    int deadlineMs_;
};
