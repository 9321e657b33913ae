#pragma once
#include "host/HostShared.h"

#include <QString>

// What the service manager is told of the host every few seconds (STATUS=, which `systemctl
// status` shows): matches in play, moves a second since the last telling, sources refused.
QString HostStatus(const HostShared::Totals& now, const HostShared::Totals& before, qint64 elapsedMs);

// Between two tellings.
inline constexpr qint64 kStatusIntervalMs = 5000;

// Tells the service manager how the host does: the first time a second after it began, then
// every kStatusIntervalMs. Whoever holds the host's only view of its workers asks it often.
class StatusTeller {
public:
    explicit StatusTeller(const HostShared& shared);
    // Tells, where the interval has passed at `nowMs`.
    void Tell(qint64 nowMs);

private:
    const HostShared& shared_;
    HostShared::Totals told_;
    qint64 toldAtMs_;
};
