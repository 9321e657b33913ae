/*
 * Decides which newcomers are let in and which connection gives way when there are too many. Count
 * files a connection under its source, Waits puts it in a list by age, and StopsWaiting and Leaves
 * undo this through the positions kept in the connection itself, without a search. ToMakeRoom and
 * ToShedWaiting pick a victim from these books but only return it: closing it is the caller's
 * part. Offences and wrong codes feed the penalties that MayComeIn consults.
 */
#include "host/Admission.h"
#include "computer/BotOptions.h"
#include "host/HostConnection.h"
#include "host/HostileLog.h"

#include <tuple>

// Seconds become milliseconds in 64 bits, since a 32-bit product would overflow above 2147483 s.
// The penalty table works on the array inside shared, which must therefore outlive this object.
Admission::Admission(const BotOptions& options, HostShared& shared, HostShared::Worker& figures, HostileLog& hostile)
    : options_(options),
      shared_(shared),
      figures_(figures),
      hostile_(hostile),
      penalties_({qint64(options.penaltyS) * 1000, qint64(options.penaltyMaxS) * 1000, HostShared::kPenalisedSources},
                 shared.penalties.data())
{}

bool Admission::FromBalancer(const QHostAddress& address) const
{
    for (const QPair<QHostAddress, int>& subnet : options_.proxyFrom) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

bool Admission::Exempt(const QHostAddress& address) const
{
    // A balancer's address stands for everybody who comes through it, so a penalty on it would
    // shut them all out.
    if (FromBalancer(address))
        return true;
    for (const QPair<QHostAddress, int>& subnet : options_.penaltyExempt) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

QString Admission::SourceName(const SourceKey& key) const
{
    return SourceText(key, options_.sourceBits4, options_.sourceBits6);
}

// The subnet lists are searched last, only for a source the table refuses. Penalties are timed by
// HostShared::NowMs(), here as in Offended and Sweep, while hostMs serves the log: the two must
// not be mixed.
bool Admission::MayComeIn(const QHostAddress& address, qint64 hostMs)
{
    // A source under penalty costs an accept and a close, and nothing is made for it.
    if (options_.penaltyS <= 0
        || !penalties_.Refused(SourceOf(address, options_.sourceBits4, options_.sourceBits6), HostShared::NowMs())
        || Exempt(address))
        return true;
    Bump(figures_.refused);
    hostile_.Note(HostileLog::Refused, QStringLiteral("Отказано источнику, наказанному за плохое поведение"), hostMs);
    return false;
}

void Admission::Count(HostConnection* c, const QHostAddress& address)
{
    const SourceKey key = SourceOf(address, options_.sourceBits4, options_.sourceBits6);
    // Kept in the connection, so that Offended and WrongCode need not search the subnets again.
    c->exempt = Exempt(address);
    std::tie(c->source, c->sourceAt) = bySource_.Add(key, c);
    c->admitted = true;
    if (c->Waiting()) {
        std::tie(c->waitingSource, c->waitingSourceAt) = waitingBySource_.Add(key, c);
        c->waitingCounted = true;
    }
}

void Admission::Waits(HostConnection* c)
{
    c->waitingAt = waiting_.insert(waiting_.end(), c);
}

// Needs an earlier Waits and may run once for it, since the list position is erased unchecked. The
// entry by source is there only if the connection was still waiting when counted, hence the flag.
void Admission::StopsWaiting(HostConnection* c)
{
    waiting_.erase(c->waitingAt);
    if (c->waitingCounted) {
        c->waitingCounted = false;
        waitingBySource_.Remove(c->waitingSource, c->waitingSourceAt);
    }
}

// A second call does nothing. The waiting books are not touched here: a connection that still
// waits needs StopsWaiting as well, or they keep its pointer.
void Admission::Leaves(HostConnection* c)
{
    if (!c->admitted)
        return;
    c->admitted = false;
    bySource_.Remove(c->source, c->sourceAt);
}

void Admission::Offended(HostConnection* c, qint64 hostMs)
{
    // Those counted together (beyond the table) are no one source to punish.
    if (!c->admitted || c->exempt || c->source.Special() || options_.penaltyS <= 0)
        return;
    if (penalties_.Offence(c->source, HostShared::NowMs()))
        hostile_.Note(HostileLog::Punished,
                      QStringLiteral("Источник %1 наказан за плохое поведение: новые соединения от него не принимаются")
                          .arg(SourceName(c->source)),
                      hostMs);
}

HostConnection* Admission::ToMakeRoom(const HostConnection* newcomer, qint64 hostMs)
{
    if (bySource_.Empty())
        return nullptr;
    // The source holding the most gives; where the newcomer's own holds as many, it gives:
    // its newcomer is no more deserving than its others.
    SourceKey from = bySource_.Most();
    // On a tie, say 5 connections each, Most() might name the other source; this makes the
    // newcomer's own give.
    if (newcomer && newcomer->admitted && bySource_.CountOf(newcomer->source) == bySource_.MostCount())
        from = newcomer->source;
    // Within it, by what a connection does before by its age: a flood and the players behind
    // one address (a school's, a carrier's) share a source, and the players are the ones to keep.
    HostConnection* victim = waitingBySource_.OldestOf(from);
    QString what = QStringLiteral("не представившееся");
    if (!victim) {
        victim = bySource_.OldestWhere(from, [](const HostConnection* c) { return !c->Open(); });
        what = QStringLiteral("чей матч окончен");
    }
    if (!victim) {
        victim = bySource_.OldestWhere(from, [hostMs](const HostConnection* c) {
            return c->phase == ConnectionPhase::Playing && hostMs - c->lastHeard >= kSilentMatchMs;
        });
        what = QStringLiteral("чей матч молчит больше минуты");
    }
    if (!victim) {
        // The source holds at least one connection, so this last choice always finds a victim.
        victim = bySource_.OldestOf(from);
        what = QStringLiteral("самое старое из играющих");
    }
    hostile_.Note(HostileLog::Crowded,
                  QStringLiteral("Нет места для новых соединений: у источника %1, у которого их больше всех (%2), "
                                 "закрыто соединение, %3")
                      .arg(SourceName(from))
                      .arg(bySource_.CountOf(from))
                      .arg(what),
                  hostMs);
    return victim;
}

// With maxWaiting at 100, the 100th waiting connection is kept and a 101st makes this worker shed
// one.
HostConnection* Admission::ToShedWaiting(const HostConnection* newcomer, qint64 hostMs)
{
    // The cap is the host's: the worker whose newcomer takes the host over it sheds one of its
    // own, and it has one, the newcomer itself if no other.
    if (waiting_.empty() || shared_.Waiting() <= options_.maxWaiting)
        return nullptr;
    hostile_.Note(HostileLog::Shed,
                  QStringLiteral("Ждут представления %1 соединений: самое старое закрыто (у источника, "
                                 "у которого их больше всех)")
                      .arg(shared_.Waiting()),
                  hostMs);
    // Connections may wait without being counted by source; the list is appended to at its end, so
    // its front is the oldest.
    if (waitingBySource_.Empty())
        return waiting_.front();
    SourceKey from = waitingBySource_.Most();
    if (newcomer && newcomer->waitingCounted
        && waitingBySource_.CountOf(newcomer->waitingSource) == waitingBySource_.MostCount())
        from = newcomer->waitingSource;
    return waitingBySource_.OldestOf(from);
}

// Counts wrong codes per source in a window that opens with the first one. At 59999 ms the count
// goes on; at 60000 ms it restarts, and this code is number 1. Exactly kWrongCodesPerMinute are
// tolerated, and each one beyond, within the same window, returns true and counts as an offence.
bool Admission::WrongCode(HostConnection* c, qint64 hostMs)
{
    if (!c->admitted || c->exempt)
        return false;
    auto found = wrongCodes_.find(c->source);
    if (found == wrongCodes_.end()) {
        // A full table takes no new source, which then goes uncounted; sources already in it are
        // still counted.
        if (wrongCodes_.size() >= kMaxSources)
            return false;
        found = wrongCodes_.try_emplace(c->source, WrongCodes{hostMs, 0}).first;
    }
    WrongCodes& w = found->second;
    if (hostMs - w.sinceMs >= 60000)
        w = {hostMs, 0};
    if (++w.count <= kWrongCodesPerMinute)
        return false;
    hostile_.Note(HostileLog::Guessing,
                  QStringLiteral("Источник %1 подбирает коды встреч: больше %2 неверных за минуту")
                      .arg(SourceName(c->source))
                      .arg(kWrongCodesPerMinute),
                  hostMs);
    Offended(c, hostMs);
    return true;
}

void Admission::Sweep(qint64 hostMs)
{
    penalties_.Forget(HostShared::NowMs());
    // The limit is the one at which WrongCode would restart the window, so no live count is lost,
    // and room is made for new sources.
    std::erase_if(wrongCodes_, [hostMs](const auto& entry) { return hostMs - entry.second.sinceMs >= 60000; });
}
