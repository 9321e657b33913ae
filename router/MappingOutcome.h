#pragma once
#include <QString>
#include <cstdint>

// What one protocol got from the router for the port, and what it needs to renew or remove
// the mapping later.
struct MappingOutcome {
    enum class Kind {
        Granted,        // the outside port itself leads here
        NotPublic,      // the router's own outside address is not on the internet, or it says it is not connected
        HeldByAnother,  // the outside port leads to another machine, or is taken on the router
        OtherPort,      // the router offered another outside port, `offeredPort`, given back
        Refused,        // the router said no, for `reason`
        NoAnswer,       // no router of this protocol answered in time
        Superseded      // the other protocol was granted first: nothing was asked
    };
    Kind kind = Kind::NoAnswer;
    QString outside;     // the router's outside address, where it told it
    QString reason;      // Refused: why, in the user's words; HeldByAnother: the machine, where known
    uint32_t lease = 0;  // the seconds granted; 0 for a mapping without an end
    uint16_t offeredPort = 0;
    // UPnP's mapping is renewed and removed at the router's control address, for this machine's
    // address as the router sees it.
    QString controlUrl, serviceType, lanAddress;
};

// How well an outcome explains itself to the user: of two protocols' outcomes, the better is told.
int Rank(MappingOutcome::Kind kind);
