/*
 * Turns the difference between two sums of the workers' slots into one status line, at most once
 * per interval. StatusTeller keeps the last sum told and its time, which the next rate is measured
 * from.
 */
#include "host/HostStatus.h"
#include "host/ServiceManager.h"

QString HostStatus(const HostShared::Totals& now, const HostShared::Totals& before, qint64 elapsedMs)
{
    // Multiplied before dividing, to keep the fraction until the end: 30 moves in 5000 ms give 6.
    const qint64 movesPerSecond = elapsedMs > 0 ? (now.moves - before.moves) * 1000 / elapsedMs : 0;
    return QStringLiteral(
               "Матчей: %1, соединений: %2, ходов в секунду: %3, отказано наказанным: %4, ждут друга: %5, встреч: %6")
        .arg(now.matches)
        .arg(now.connections)
        .arg(qMax<qint64>(0, movesPerSecond))
        .arg(now.refused)
        .arg(now.waitingForFriends)
        .arg(now.meetings);
}

StatusTeller::StatusTeller(const HostShared& shared)
    : shared_(shared),
      told_(shared.Sum()),
      toldAtMs_(HostShared::NowMs() - kStatusIntervalMs + 1000)
{}

void StatusTeller::Tell(qint64 nowMs)
{
    if (nowMs - toldAtMs_ < kStatusIntervalMs)
        return;
    const HostShared::Totals totals = shared_.Sum();
    // Must come before told_ and toldAtMs_ move on, or the rate would be nought.
    NotifyServiceManager(("STATUS=" + HostStatus(totals, told_, nowMs - toldAtMs_)).toUtf8().constData());
    told_ = totals;
    toldAtMs_ = nowMs;
}
