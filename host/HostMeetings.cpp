// Two windows meet through the host by a code: the one who waits is given it, its friend brings
// it, and from the join on the host passes what either sends to the other as it came, reading
// none of it. Both of a meeting end with one worker: a friend that lands on another is handed
// to the one holding the code (host/Handoff.h), which the shared table of codes names.
#include "core/MeetingCode.h"
#include "core/Protocol.h"
#include "host/Acceptor.h"
#include "host/BotHost.h"
#include "host/Handoff.h"

#include <QHostAddress>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Draws before the host says it holds no meeting now: each draw fails only where a code's
// eight ways are all held.
constexpr int kDraws = 16;

QLatin1String Why(HostShared::CodeRefusal why)
{
    switch (why) {
    case HostShared::CodeOff:
        return meeting::kOff;
    case HostShared::CodeTaken:
        return meeting::kTaken;
    default:
        return meeting::kUnknown;
    }
}

}  // namespace

void BotHost::WaitForFriend(HostConnection* c)
{
    if (!context_.options.meetings)
        return RefuseMeeting(c, HostShared::CodeOff);
    const qint64 now = HostShared::NowMs();
    for (int draw = 0; draw < kDraws; ++draw) {
        const quint64 code = meeting::RandomCode();
        if (meetings_.count(code) || !codes_.Claim(code, place_.worker, now))
            continue;
        c->code = code;
        meetings_.emplace(code, c);
        Enter(c, HostConnection::Phase::Meeting);
        c->Put(protocol::Frame(protocol::kMeetingCode, meeting::CodeText(code)));
        // The code stays out of the report: a reader of the journal could join with it.
        report_.Event(c->match.Peer(), QStringLiteral("Ждет друга"));
        return;
    }
    RefuseMeeting(c, HostShared::CodeOff);
}

void BotHost::Meet(HostConnection* c, const QString& typed, QByteArray rest)
{
    if (!context_.options.meetings)
        return RefuseMeeting(c, HostShared::CodeOff);
    const std::optional<quint64> code = meeting::ReadCode(typed);
    const auto here = code ? meetings_.find(*code) : meetings_.end();
    if (here != meetings_.end())
        return Join(here->second, c, rest);
    const std::optional<CodeTable::Holder> holder = code ? codes_.Find(*code, HostShared::NowMs()) : std::nullopt;
    if (holder && holder->state == CodeTable::State::Taken)
        return RefuseMeeting(c, HostShared::CodeTaken);
    if (holder && holder->state == CodeTable::State::Waiting && holder->worker != place_.worker
        && HandTo(holder->worker, c, *code, rest))
        return;
    if (admission_.WrongCode(c, MsSinceStart())) {
        Bump(slot_->codesRefused[HostShared::CodeUnknown]);
        return Release(c);  // a guesser hears nothing more
    }
    RefuseMeeting(c, HostShared::CodeUnknown);
}

void BotHost::Join(HostConnection* waiting, HostConnection* arrived, const QByteArray& rest)
{
    meetings_.erase(waiting->code);
    codes_.Mark(waiting->code, CodeTable::State::Taken, HostShared::NowMs());
    Enter(waiting, HostConnection::Phase::Relaying);
    Enter(arrived, HostConnection::Phase::Relaying);
    waiting->partner = arrived;
    arrived->partner = waiting;
    Bump(slot_->meetingsJoined);
    report_.Event(waiting->match.Peer(), QStringLiteral("Встреча с другом: ") + arrived->match.Peer());
    // Each is told, and from then on hears the other: the friend's address for the one who
    // waited (its prompt names it), what either had begun to send for the other.
    waiting->Put(protocol::Frame(protocol::kJoined, arrived->address));
    arrived->Put(protocol::Frame(protocol::kJoined));
    waiting->Put(rest);
    arrived->Put(waiting->reader.TakeTail());
    // Either may have something to read already, or have gone: served at the next visit.
    waiting->readable = arrived->readable = true;
    Queue(waiting);
    Queue(arrived);
}

void BotHost::RefuseMeeting(HostConnection* c, HostShared::CodeRefusal why)
{
    Bump(slot_->codesRefused[why]);
    c->Put(protocol::Frame(protocol::kNoMeeting, QString(Why(why))));
    c->Close();
}

bool BotHost::HandTo(int worker, HostConnection* c, quint64 code, const QByteArray& rest)
{
    if (!place_.handoffs || !c->out.isEmpty() || !c->unhandled.Done())
        return false;
    HandedConnection handed{c->fd, code, c->address, c->match.Peer(), rest};
    if (!place_.handoffs->Send(worker, handed))
        return false;
    // The descriptor went with the datagram: this worker's copy closes, quietly.
    Release(c);
    return true;
}

void BotHost::TakeHandedConnections()
{
    handedWaiting_ = false;
    for (int taken = 0; taken < Acceptor::kAcceptsPerWake; ++taken) {
        std::optional<HandedConnection> handed = Handoffs::Receive(inbox_);
        if (!handed)
            return;
        if (handed->fd < 0)
            continue;
        HostConnection* c = Add(handed->fd, handed->peer, handed->address, HostConnection::Phase::Introduction);
        // Its source let it in on the other worker; here it counts for its source as well.
        admission_.Count(c, QHostAddress(handed->address));
        rotation_.Join(c, c->source);
        MakeRoom(c);
        if (c->phase == HostConnection::Phase::Dead)
            continue;
        const auto here = meetings_.find(handed->code);
        if (here != meetings_.end())
            Join(here->second, c, handed->bytes);
        else
            RefuseMeeting(c, HostShared::CodeUnknown);  // its waiting ended while it was on its way
    }
    handedWaiting_ = true;  // more wait: taken at the next round
}

void BotHost::Relayed(HostConnection* from, QByteArrayView bytes)
{
    Bump(slot_->relayedBytes, bytes.size());
    from->partner->Put(bytes);
}

void BotHost::LeaveMeeting(HostConnection* c)
{
    if (c->phase == HostConnection::Phase::Meeting) {
        meetings_.erase(c->code);
        codes_.Mark(c->code, CodeTable::State::Ended, HostShared::NowMs());
        report_.Event(c->match.Peer(), QStringLiteral("Больше не ждет друга"));
    }
    HostConnection* partner = std::exchange(c->partner, nullptr);
    if (!partner)
        return;
    partner->partner = nullptr;
    Bump(slot_->meetingsEnded);
    report_.Event(c->match.Peer(), QStringLiteral("Встреча окончена"));
    partner->Close();  // what it still has for its peer goes first
}
