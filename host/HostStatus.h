#pragma once
#include "host/HostShared.h"

#include <QString>

// What the service manager is told of the host every few seconds (STATUS=, which `systemctl
// status` shows): matches in play, moves a second since the last telling, sources refused.
QString HostStatus(const HostShared::Totals& now, const HostShared::Totals& before, qint64 elapsedMs);

// Between two tellings.
inline constexpr qint64 kStatusIntervalMs = 5000;
