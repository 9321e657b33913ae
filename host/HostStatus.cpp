#include "host/HostStatus.h"

QString HostStatus(const HostShared::Totals& now, const HostShared::Totals& before, qint64 elapsedMs)
{
    const qint64 movesPerSecond = elapsedMs > 0 ? (now.moves - before.moves) * 1000 / elapsedMs : 0;
    return QStringLiteral("Матчей: %1, соединений: %2, ходов в секунду: %3, отказано наказанным: %4")
        .arg(now.matches)
        .arg(now.connections)
        .arg(qMax<qint64>(0, movesPerSecond))
        .arg(now.refused);
}
