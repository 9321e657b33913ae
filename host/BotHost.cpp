#include "host/BotHost.h"
#include "core/Protocol.h"
#include "core/StreamSocket.h"
#include "desktop/DnsSdNames.h"
#include "desktop/GameAnnouncement.h"
#include "host/Acceptor.h"
#include "host/Handoff.h"
#include "host/HostConnection.h"
#include "host/HostShared.h"
#include "host/HostStatus.h"
#include "host/ListeningSockets.h"
#include "host/LoopTimers.h"
#include "host/ProxyHeader.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How many events ahead a connection is fetched into the cache.
constexpr int kFetchAhead = 4;

// An IPv4 peer of the IPv6 socket as the IPv4 address it is.
QHostAddress AddressOf(const sockaddr_storage& address)
{
    return QHostAddress(AddressText(QHostAddress(reinterpret_cast<const sockaddr*>(&address))));
}

quint16 PortOf(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

BotHost::BotHost(const BotOptions& options, WorkerPlace place, QObject* parent)
    : QObject(parent),
      place_(place),
      ownShared_(place.shared ? nullptr : new HostShared),
      shared_(place.shared ? place.shared : ownShared_.get()),
      slot_(&shared_->workers[size_t(qBound(0, place.worker, HostShared::kMaxWorkers - 1))]),
      report_(clock_),
      random_(options.seed ? *options.seed : std::random_device{}()),
      context_{options, report_, clock_, random_, &thinking_, slot_->games.data()},
      hostile_([this](const QString& text) { report_.Warning(text); }),
      admission_(context_.options, *shared_, *slot_, hostile_),
      codes_(shared_->codes.data(), shared_->codes.size())
{
    // A worker started again in this slot begins with none of its predecessor's connections.
    for (std::atomic<qint64>& phase : slot_->phases)
        phase = 0;
    report_.Share(&shared_->report);
    hostile_.Share(shared_);
    hostile_.Count(slot_);
    sinceStart_.start();
    timers_ = std::make_unique<LoopTimers>(
        thinking_, LoopTimers::Calls{[this] { Sweep(); }, [this] { Wake(); }, [this] { MoveWhenThought(); }}, this);
    if (place_.workers == 1)
        status_ = std::make_unique<StatusTeller>(*shared_);
    codes_.EndAllOf(place_.worker, HostShared::NowMs());  // a predecessor's waiting went with it
}

BotHost::~BotHost()
{
    for (auto& c : connections_)
        ::close(c->fd);
    StopTakingNewcomers();
    acceptor_.reset();
    if (epollFd_ >= 0)
        ::close(epollFd_);
}

bool BotHost::Listen()
{
    const int fd = ListenOn(context_.options.port);
    if (fd < 0)
        return false;
    ServeOn({fd}, false);
    return true;
}

void BotHost::ServeOn(std::vector<int> listeners, bool shared)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        descriptorLimit_ = files.rlim_cur == RLIM_INFINITY ? 1 << 20 : int(qMin<rlim_t>(files.rlim_cur, 1 << 20));
    slot_->descriptorLimit = descriptorLimit_;
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    acceptor_ = std::make_unique<Acceptor>(epollFd_);
    acceptor_->Take(std::move(listeners), shared);
    port_ = acceptor_->Port(context_.options.port);
    if (place_.handoffs && place_.worker < place_.handoffs->Workers()) {
        inbox_ = place_.handoffs->Inbox(place_.worker);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = kInboxMark;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, inbox_, &e);
    }
    notifier_ = new QSocketNotifier(epollFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &BotHost::Wake);
    timers_->StartSweeping();
    if (place_.worker != 0)
        return;  // the host is announced and reported once, by its first worker
    QMetaObject::invokeMethod(this, &BotHost::Announce, Qt::QueuedConnection);  // off the start-up path
    const QString workers = place_.workers > 1 ? QStringLiteral(", процессов: %1").arg(place_.workers) : QString();
    report_.Event(
        QString(),
        QStringLiteral("Жду соперников на порту %1, уровень %2").arg(port_).arg(LevelName(context_.options.level))
            + workers);
}

void BotHost::Announce()
{
    // Announced only on the game's own port, the one the window connects to, and only while
    // the host still listens.
    if (!context_.options.announce || port_ != protocol::kPort || !acceptor_ || !acceptor_->Listening())
        return;
    announcement_ = new GameAnnouncement(quint16(protocol::kPort), QStringLiteral("vihtol-bot"), this);
    announcement_->Announce(context_.options.nick, {dnssd::TxtEntry("level", LevelName(context_.options.level))});
}

void BotHost::Stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    StopTakingNewcomers();
    // Backwards: a connection released moves the last one into its place.
    for (size_t i = connections_.size(); i-- > 0;) {
        if (i >= connections_.size())
            continue;
        HostConnection* c = connections_[i].get();
        if (!c->Open())
            continue;
        if (c->match.Started())
            c->match.Stop();
        else
            Release(c);
    }
    graveyard_.clear();
    FinishIfDone();
}

void BotHost::Wake()
{
    wokeAtMs_ = MsSinceStart();
    // Rounds of: what epoll has come to say, newcomers when a listener has any, then one visit
    // of each source with something to do. A source's visit is short, and epoll is asked again
    // before a round once a few microseconds have passed since it was last, so a quiet match's
    // move waits for one visit of each busy source, not for all their connections. Bounded, so that the loop's timers (the computer's pauses,
    // the sweep) come often enough; what is left is served at the next wake.
    int served = 0;
    bool accepted = false;  // newcomers are one share of a wake, as a source is
    for (int round = 0; round < kRoundsPerWake && served < kServesPerWake; ++round) {
        if ((round == 0 || HostShared::NowUs() - collectedAtUs_ >= kCollectGapUs) && Collect() && !accepted) {
            accepted = true;
            AcceptSome();
        }
        if (handedWaiting_)
            TakeHandedConnections();
        if (rotation_.Empty())
            break;
        for (size_t visits = rotation_.Ready(); visits-- > 0 && !rotation_.Empty() && served < kServesPerWake;)
            served += rotation_.Visit(kServesPerVisit, [this](HostConnection* c) { Serve(c); });
    }
    if (!rotation_.Empty())
        timers_->WakeSoon();
    graveyard_.clear();
}

void BotHost::MoveWhenThought()
{
    // Bounded, so that a wake stays short when many pauses end at once; the rest come next.
    const qint64 now = thinking_.NowMs();
    BotMatch* due[kMovesPerThought];
    int n = 0;
    while (n < kMovesPerThought) {
        ThinkQueue::Item* item = thinking_.TakeDue(now);
        if (!item)
            break;
        due[n++] = static_cast<BotMatch::Thinking*>(item)->match;
    }
    // Each match is far out of the cache by the end of its pause: fetched a few ahead, as the
    // events of a wake are.
    for (int i = 0; i < n; ++i) {
        if (i + kFetchAhead < n)
            FetchConnection(due[i + kFetchAhead]->Link());
        due[i]->ThinkOver();  // the one it has moved on from may end its match: it is not touched again
    }
    timers_->Rearm();
    graveyard_.clear();
}

bool BotHost::Collect()
{
    // Each event comes once (edge-triggered): what it says is kept on the connection until done.
    bool listenerReady = false;
    collectedAtUs_ = HostShared::NowUs();  // what is read after this was told by now
    epoll_event events[kEventsPerCall];
    for (int call = 0; call < kCallsPerCollect; ++call) {
        const int n = epoll_wait(epollFd_, events, kEventsPerCall, 0);
        for (int i = 0; i < n && i < kFetchAhead; ++i)
            FetchConnection(events[i].data.ptr);
        for (int i = 0; i < n; ++i) {
            // With thousands of matches a connection is far out of the processor's cache when
            // its event comes: fetched a few events ahead, the waits overlap instead of adding up.
            if (i + kFetchAhead < n)
                FetchConnection(events[i + kFetchAhead].data.ptr);
            // The host's own marks are below any connection's address: one test for both.
            if (events[i].data.u64 <= kInboxMark) {
                listenerReady |= events[i].data.u64 == 0;  // newcomers are taken after this
                handedWaiting_ |= events[i].data.u64 == kInboxMark;
                continue;
            }
            auto* c = static_cast<HostConnection*>(events[i].data.ptr);
            const quint32 e = events[i].events;
            c->readable |= (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
            c->hungUp |= (e & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
            c->writable |= (e & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0;
            if (c->phase != HostConnection::Phase::Dead)
                rotation_.Queue(c);
        }
        if (n < kEventsPerCall)
            break;
    }
    return listenerReady;
}

void BotHost::Serve(HostConnection* c)
{
    using Phase = HostConnection::Phase;
    // Its source's next, served after it while the visit lasts: fetched while this one is
    // served, it is in the cache when its turn comes (its event, long before, may be out).
    if (HostConnection* next = rotation_.NextOf(c))
        FetchConnection(next);
    if (c->writable) {
        c->writable = false;
        if (!c->out.isEmpty())
            c->Write();
    }
    switch (c->phase) {
    case Phase::Draining:
        if (c->readable)
            c->Drain();
        break;
    case Phase::Relaying:
        if (c->MayRelay())
            c->Relay(readBuffer_);
        break;
    case Phase::Closing:
    case Phase::Dead:
        break;
    default:
        if (!c->unhandled.Done())
            c->Dispatch();
        else if (c->MayRead())
            c->Read(readBuffer_);
        break;
    }
    if (c->MoreToDo())
        rotation_.Queue(c);
}

void BotHost::AcceptSome()
{
    acceptor_->Accept([this](int fd, const sockaddr_storage& address) { Take(fd, address); },
                      [this] { PauseAccepting(); });
    acceptor_->Taken();
}

void BotHost::Take(int fd, const sockaddr_storage& address)
{
    const QHostAddress peer = AddressOf(address);
    const bool balancer = admission_.FromBalancer(peer);
    if (!balancer && !admission_.MayComeIn(peer, MsSinceStart())) {
        ::close(fd);
        return;
    }
    HostConnection* c = Add(fd, PeerName(peer.toString(), PortOf(address)), peer.toString(),
                            balancer ? HostConnection::Phase::Header : HostConnection::Phase::Introduction);
    if (balancer) {
        rotation_.Join(c, SourceKey::NotYetNamed());  // the player is admitted once its header names them
    } else {
        admission_.Count(c, peer);
        rotation_.Join(c, c->source);
    }
    MakeRoom(c);
    if (c->phase == HostConnection::Phase::Dead)
        return;
    // The introduction has often come with the connection: read now, it need not wait
    // behind the busy matches, nor count against the cap of those waiting.
    c->readable = true;
    Serve(c);
    if (HostConnection* shed = admission_.ToShedWaiting(c, MsSinceStart()))
        Release(shed);
    if (DescriptorsShort())
        PauseAccepting();  // no connection of a source left to give room
}

HostConnection* BotHost::Add(int fd, const QString& peer, const QString& address, ConnectionPhase phase)
{
    auto owned = std::make_unique<HostConnection>(this, fd, context_, peer);
    HostConnection* c = owned.get();
    c->index = connections_.size();
    c->acceptedAt = c->lastHeard = MsSinceStart();
    c->address = address;
    connect(&c->match, &BotMatch::MatchStarted, this, [this, c] { OnMatchStarted(c); });
    connections_.push_back(std::move(owned));
    ++open_;
    admission_.Waits(c);
    c->phase = phase;
    Bump(slot_->phases[size_t(c->phase)]);
    // Once, for its life: edge-triggered, so that what has been said is not said again
    // while it waits for its source's visit, and no change of interest costs a system call.
    epoll_event e{};
    e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    e.data.ptr = c;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
    return c;
}

bool BotHost::Admit(HostConnection* c, const QHostAddress& source)
{
    if (!admission_.MayComeIn(source, MsSinceStart())) {
        Release(c);
        return false;
    }
    admission_.Count(c, source);
    rotation_.Leave(c);
    rotation_.Join(c, c->source);  // its share of the processor is its source's from now on
    return true;
}

void BotHost::MakeRoom(HostConnection* newcomer)
{
    while (DescriptorsShort()) {
        HostConnection* victim = admission_.ToMakeRoom(newcomer, MsSinceStart());
        if (!victim)
            return;
        CutOff(victim, QStringLiteral("Нет места для новых соединений: матч окончен"));
    }
}

void BotHost::Heard(HostConnection* c)
{
    c->lastHeard = wokeAtMs_;  // to the wake: it only times idlers out, in minutes
    c->heardAtUs = collectedAtUs_;
}

bool BotHost::ForgedHeader(HostConnection* c, const QByteArray& first)
{
    // Only the balancers named may say who a guest is.
    if (context_.options.proxyFrom.isEmpty() || !StartsAsProxyHeader(first))
        return false;
    hostile_.Note(HostileLog::ProxyRefused, QStringLiteral("Заголовок PROXY не от балансировщика: соединение закрыто"),
                  MsSinceStart());
    admission_.Offended(c, MsSinceStart());
    Release(c);
    return true;
}

void BotHost::TakeHeader(HostConnection* c, const QByteArray& bytes)
{
    c->header.append(bytes);
    const ProxyHeader header = ReadProxyHeader(c->header);
    if (header.status == ProxyHeader::NeedMore && c->header.size() < ProxyHeader::kMaxLength)
        return;
    if (header.status != ProxyHeader::Complete) {
        hostile_.Note(HostileLog::ProxyRefused,
                      QStringLiteral("Балансировщик не прислал заголовка PROXY: соединение закрыто"), MsSinceStart());
        Release(c);
        return;
    }
    Enter(c, HostConnection::Phase::Introduction);
    c->heardAny = true;
    // A header that names nobody (the balancer's own check, say) leaves the connection with
    // the balancer's lane, where it is never admitted, and it plays as the balancer's guest.
    if (header.source) {
        c->match.RenamePeer(PeerName(AddressText(*header.source), header.sourcePort));
        c->address = AddressText(*header.source);
        if (!Admit(c, QHostAddress(AddressText(*header.source))))
            return;
        MakeRoom(c);
        if (c->phase == HostConnection::Phase::Dead)
            return;
    }
    const QByteArray rest = std::exchange(c->header, QByteArray()).sliced(header.length);
    if (rest.isEmpty())
        return;
    c->unhandled = c->reader.Feed(rest);
    c->Dispatch();
}

void BotHost::Enter(HostConnection* c, ConnectionPhase phase)
{
    if (phase <= c->phase)
        return;
    if (c->Waiting() && phase > ConnectionPhase::Introduction)
        admission_.StopsWaiting(c);
    Bump(slot_->phases[size_t(c->phase)], -1);
    c->phase = phase;
    if (phase != ConnectionPhase::Dead)
        Bump(slot_->phases[size_t(phase)]);
}

void BotHost::Replied(HostConnection* c)
{
    Bump(slot_->moves);
    const qint64 micros = std::max<qint64>(0, HostShared::NowUs() - c->heardAtUs);
    Bump(slot_->replies[HostShared::ReplyBucket(micros)]);
    Bump(slot_->replyMicros, micros);
}

void BotHost::CutOff(HostConnection* c, const QString& why)
{
    const bool open = c->Open();
    Enter(c, HostConnection::Phase::Dead);  // the match's close below sends nothing more
    if (open)
        c->match.Stop(why);
    Release(c);
}

void BotHost::Release(HostConnection* c)
{
    if (c->fd < 0)
        return;
    admission_.Leaves(c);
    rotation_.Leave(c);
    LeaveMeeting(c);
    if (c->phase != HostConnection::Phase::Dead) {
        Enter(c, HostConnection::Phase::Dead);
        if (!c->match.Over())
            c->match.Stop();  // one that never began ends without a word
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    c->fd = -1;
    // Out of the list, the last one moved into its place; deleted at the end of the wake.
    const size_t at = c->index;
    graveyard_.push_back(std::move(connections_[at]));
    if (at + 1 < connections_.size()) {
        connections_[at] = std::move(connections_.back());
        connections_[at]->index = at;
    }
    connections_.pop_back();
    --open_;
    if (acceptor_->Paused() && !DescriptorsShort())
        acceptor_->Resume();
    FinishIfDone();
}

void BotHost::OnMatchStarted(HostConnection* c)
{
    Enter(c, HostConnection::Phase::Playing);
    if (!context_.options.once)
        return;
    // One match, then the program ends: later challengers are refused, waiting ones closed.
    matchTaken_ = true;
    StopTakingNewcomers();
    while (!admission_.WaitingOldestFirst().empty())
        Release(admission_.WaitingOldestFirst().front());
}

void BotHost::Sweep()
{
    const qint64 now = MsSinceStart();
    const qint64 intro = qint64(context_.options.introTimeoutS) * 1000;
    const qint64 idle = qint64(context_.options.idleTimeoutS) * 1000;
    const qint64 stall = qint64(context_.options.stallTimeoutS) * 1000;
    // Backwards: a connection released moves the last one, already seen, into its place.
    for (size_t i = connections_.size(); i-- > 0;) {
        if (i >= connections_.size())
            continue;
        HostConnection* c = connections_[i].get();
        if (c->Open()) {
            if (c->stalledSince >= 0 && now - c->stalledSince >= stall) {
                hostile_.Note(HostileLog::NotReading,
                              QStringLiteral("Соперник не читал ответы %1 с: соединение закрыто")
                                  .arg(context_.options.stallTimeoutS),
                              now);
                admission_.Offended(c, now);
                CutOff(c, QStringLiteral("Соперник не читает ответы: соединение закрыто"));
            } else if (c->Waiting() && now - c->acceptedAt >= intro) {
                hostile_.Note(
                    HostileLog::Silent,
                    QStringLiteral("Соединение не представилось за %1 с: закрыто").arg(context_.options.introTimeoutS),
                    now);
                admission_.Offended(c, now);
                Release(c);
            } else if ((c->phase == HostConnection::Phase::Meeting && now - c->lastHeard >= idle)
                       || (c->partner && now - std::max(c->lastHeard, c->partner->lastHeard) >= idle)) {
                Release(c);  // nothing from the one who waits, or from either of a meeting
            } else if (c->match.Started() && now - c->lastHeard >= idle) {
                c->match.Stop(
                    QStringLiteral("Соперник молчал %1 мин: матч окончен").arg(context_.options.idleTimeoutS / 60));
            }
        } else if (now >= c->closeDeadline) {
            Release(c);
        }
    }
    hostile_.Flush(now);
    report_.Flush();
    admission_.Sweep();
    if (status_)
        status_->Tell(HostShared::NowMs());
    if (acceptor_ && acceptor_->Paused() && !DescriptorsShort())
        acceptor_->Resume();
    graveyard_.clear();
}

void BotHost::PauseAccepting()
{
    if (acceptor_->Pause())
        Bump(slot_->acceptPauses);
    hostile_.Note(HostileLog::Descriptors,
                  QStringLiteral("Не хватает дескрипторов файлов (открыто соединений: %1, предел %2): "
                                 "новые соединения ждут в очереди")
                      .arg(open_)
                      .arg(descriptorLimit_),
                  MsSinceStart());
}

void BotHost::StopTakingNewcomers()
{
    if (announcement_)
        announcement_->Withdraw();  // nobody is taken in any more
    if (acceptor_)
        acceptor_->Close();
}

void BotHost::FinishIfDone()
{
    if (finished_ || open_ > 0 || !(stopping_ || matchTaken_))
        return;
    finished_ = true;
    QMetaObject::invokeMethod(
        this, [this] { emit Finished(0); }, Qt::QueuedConnection);
}
