#include "host/BotHost.h"
#include "computer/BotReport.h"
#include "host/HostShared.h"
#include "host/HostStatus.h"
#include "host/ServiceManager.h"
#include "host/ListeningSockets.h"
#include "host/ProxyHeader.h"
#include "host/SharedListenerWatch.h"
#include "computer/MatchLink.h"
#include "core/MessageReader.h"
#include "core/Protocol.h"
#include "core/StreamSocket.h"
#include "core/TcpConnection.h"
#include "desktop/DnsSdNames.h"
#include "desktop/GameAnnouncement.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// One connection of the host and its match, in one allocation. A move touches the fields at
// the top and the match's own first lines: with thousands of matches they are rarely in the
// processor's cache, so they are kept together and fetched ahead (BotHost::Handle).
struct alignas(64) HostConnection : MatchLink {
    using Phase = ConnectionPhase;

    HostConnection(BotHost* owner, int socket, const BotMatch::Context& context, const QString& peer)
        : host(owner),
          fd(socket),
          match(context, this, true, peer)
    {}

    bool Open() const { return phase <= Phase::Playing; }
    bool Waiting() const { return phase <= Phase::Introduction; }

    // What every move touches.
    BotHost* host;
    int fd;
    Phase phase = Phase::Introduction;
    // What epoll has said (its events come once each, edge-triggered) and the host not yet
    // done: bytes, or the peer's end, may wait to be read; room has come to write.
    bool readable = false;
    bool writable = false;
    bool hungUp = false;  // the peer's end has come: read until it is seen
    bool peerEof = false;
    bool corked = false;  // while its messages are handled: their answers go out together
    // Its place among its source's connections that have something to do (bot/SourceRotation.h).
    bool queued = false;
    HostConnection* readyPrev = nullptr;
    HostConnection* readyNext = nullptr;
    void* lane = nullptr;
    qint64 lastHeard = 0;
    qint64 heardAtUs = 0;  // when epoll told of its last bytes: its answer is timed from there
    MessageReader reader;
    MessageReader::Arrival unhandled;  // read, not yet handled
    QByteArray out;                    // not yet sent
    BotMatch match;
    // What only the connection's start and end do.
    size_t index = 0;  // in the host's connections_
    qint64 acceptedAt = 0;
    qint64 stalledSince = -1;  // since when more than kOutputBound is unsent
    qint64 closeDeadline = 0;
    bool heardAny = false;
    QByteArray header;  // a balancer's PROXY header, gathered until complete
    std::list<HostConnection*>::iterator waitingAt;
    // Its source, once admitted: where it stands among the source's connections, and among
    // those waiting for their introduction.
    bool admitted = false;
    bool waitingCounted = false;
    bool exempt = false;  // never penalised
    SourceKey source, waitingSource;
    SourceTable<HostConnection>::Place sourceAt, waitingSourceAt;

    void Send(QByteArrayView message) override
    {
        if (!Open())
            return;
        if (message.size() >= 3 && message[0] == 'H' && message[1] == 'O' && message[2] == 'D')
            host->Replied(this);
        qsizetype sent = 0;
        if (out.isEmpty() && !corked) {
            const ssize_t n = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == message.size())
                return;
            sent = qMax<ssize_t>(n, 0);
        }
        // The rest goes when epoll says there is room, or with the next answers.
        out.append(message.sliced(sent));
        if (out.size() > BotHost::kOutputBound && stalledSince < 0)
            stalledSince = host->MsSinceStart();
    }

    void Close() override
    {
        if (!Open())
            return;
        host->Enter(this, Phase::Closing);  // what is read and not yet handled is not handed on
        closeDeadline = host->MsSinceStart() + kFlushTimeoutMs;
        if (out.isEmpty())
            host->HalfClose(this);
    }
};

namespace {

// How many events ahead a connection is fetched into the cache.
constexpr int kFetchAhead = 4;

// What a move reads and writes of a connection: its first fields and its match's, four lines.
// Not one is left to a loop, and no pointer is tested: the compiler drops such fetches.
void FetchConnection(const void* connection)
{
    const char* at = static_cast<const char*>(connection);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
    __builtin_prefetch(at + 192);
}

quint16 PortOf(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// An IPv4 peer of the IPv6 socket as the IPv4 address it is.
QHostAddress AddressOf(const sockaddr_storage& address)
{
    return QHostAddress(AddressText(QHostAddress(reinterpret_cast<const sockaddr*>(&address))));
}

QString PeerOf(const sockaddr_storage& address)
{
    return PeerName(AddressOf(address).toString(), PortOf(address));
}

QString NetworkFailure(int error)
{
    if (error == ECONNRESET || error == EPIPE)
        return QStringLiteral("Соединение разорвано соперником");
    if (error == ETIMEDOUT)
        return QStringLiteral("Соперник пропал: нет ответа");
    return QStringLiteral("Ошибка сети (код %1)").arg(error);
}

}  // namespace

BotHost::BotHost(const BotOptions& options, HostShare share, QObject* parent)
    : QObject(parent),
      share_(share),
      ownShared_(share.shared ? nullptr : new HostShared),
      shared_(share.shared ? share.shared : ownShared_.get()),
      slot_(&shared_->workers[size_t(qBound(0, share.worker, HostShared::kMaxWorkers - 1))]),
      report_(clock_),
      random_(options.seed ? *options.seed : std::random_device{}()),
      context_{options, report_, clock_, random_, &thinking_, slot_->games.data()},
      hostile_([this](const QString& text) { report_.Warning(text); }),
      penalties_({qint64(options.penaltyS) * 1000, qint64(options.penaltyMaxS) * 1000, HostShared::kPenalisedSources},
                 shared_->penalties.data())
{
    // A worker started again in this slot begins with none of its predecessor's connections.
    for (std::atomic<qint64>& phase : slot_->phases)
        phase = 0;
    report_.Share(&shared_->report);
    hostile_.Share(shared_);
    hostile_.Count(slot_);
    sinceStart_.start();
    sweep_.setInterval(250);
    connect(&sweep_, &QTimer::timeout, this, &BotHost::Sweep);
    thinkTimer_.setSingleShot(true);
    thinkTimer_.setTimerType(Qt::PreciseTimer);
    connect(&thinkTimer_, &QTimer::timeout, this, &BotHost::MoveWhenThought);
    backlogTimer_.setSingleShot(true);
    backlogTimer_.setInterval(0);
    connect(&backlogTimer_, &QTimer::timeout, this, &BotHost::Wake);
}

BotHost::~BotHost()
{
    for (auto& c : connections_)
        ::close(c->fd);
    StopTakingNewcomers();
    if (epollFd_ >= 0)
        ::close(epollFd_);
}

bool BotHost::Listen()
{
    const int fd = ListenOn(context_.options.port);
    if (fd < 0)
        return false;
    Serve({fd}, false);
    return true;
}

void BotHost::Serve(std::vector<int> listeners, bool shared)
{
    listeners_ = std::move(listeners);
    // A connection accepted takes its options from the listener: set once here, and a storm of
    // newcomers costs no seven system calls each.
    for (int fd : listeners_)
        TuneTcpConnection(fd);
    if (shared && !listeners_.empty())
        sharedWatch_ = std::make_unique<SharedListenerWatch>(listeners_);
    port_ = context_.options.port;
    if (!listeners_.empty()) {  // a socket handed in says itself where it listens
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(listeners_.front(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = PortOf(address);
    }
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        descriptorLimit_ = files.rlim_cur == RLIM_INFINITY ? 1 << 20 : int(qMin<rlim_t>(files.rlim_cur, 1 << 20));
    slot_->descriptorLimit = descriptorLimit_;
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    ResumeAccepting();
    notifier_ = new QSocketNotifier(epollFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &BotHost::Wake);
    sweep_.start();
    if (share_.worker != 0)
        return;  // the host is announced and reported once, by its first worker
    QMetaObject::invokeMethod(this, &BotHost::Announce, Qt::QueuedConnection);  // off the start-up path
    const QString workers = share_.workers > 1 ? QStringLiteral(", процессов: %1").arg(share_.workers) : QString();
    report_.Event(
        QString(),
        QStringLiteral("Жду соперников на порту %1, уровень %2").arg(port_).arg(LevelName(context_.options.level))
            + workers);
}

void BotHost::Announce()
{
    // Announced only on the game's own port, the one the window connects to, and only while
    // the host still listens.
    if (!context_.options.announce || port_ != protocol::kPort || listeners_.empty())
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
    // after each round, so a quiet match's move waits for one visit of each busy source, not
    // for all their connections. Bounded, so that the loop's timers (the computer's pauses,
    // the sweep) come often enough; what is left is served at the next wake.
    int served = 0;
    bool accepted = false;  // newcomers are one share of a wake, as a source is
    for (int round = 0; round < kRoundsPerWake && served < kServesPerWake; ++round) {
        const bool listenerReady = Collect();
        if (!accepted && (listenerReady || (round == 0 && wokeAtMs_ - acceptedAtMs_ >= kAcceptGapMs))) {
            accepted = true;
            acceptedAtMs_ = wokeAtMs_;
            AcceptSome();
            if (sharedWatch_ && listenerReady && !acceptPaused_)
                sharedWatch_->Taken();
        }
        if (rotation_.Empty())
            break;
        for (size_t visits = rotation_.Ready(); visits-- > 0 && !rotation_.Empty() && served < kServesPerWake;)
            served += rotation_.Visit(kServesPerVisit, [this](HostConnection* c) { Serve(c); });
    }
    if (!rotation_.Empty())
        backlogTimer_.start();
    WakeForThinking();
    graveyard_.clear();
}

void BotHost::MoveWhenThought()
{
    // Bounded, so that a wake stays short when many pauses end at once; the rest come next.
    constexpr int kMovesPerWake = 1024;
    const qint64 now = thinking_.NowMs();
    BotMatch* due[kMovesPerWake];
    int n = 0;
    while (n < kMovesPerWake) {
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
    WakeForThinking();
    graveyard_.clear();
}

void BotHost::WakeForThinking()
{
    if (thinking_.Empty()) {
        thinkTimer_.stop();
        return;
    }
    const qint64 wait = qMax<qint64>(0, thinking_.Next() - thinking_.NowMs());
    if (!thinkTimer_.isActive() || thinkTimer_.remainingTime() > wait)
        thinkTimer_.start(int(wait));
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
            auto* c = static_cast<HostConnection*>(events[i].data.ptr);
            if (!c) {
                listenerReady = true;  // a listener: newcomers are taken after this
                continue;
            }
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
    if (c->readyNext)
        FetchConnection(c->readyNext);  // its source's next, served after this one
    if (c->writable) {
        c->writable = false;
        if (!c->out.isEmpty())
            WriteSome(c);
    }
    switch (c->phase) {
    case Phase::Draining:
        if (c->readable)
            Drain(c);
        break;
    case Phase::Closing:
    case Phase::Dead:
        break;
    default:
        if (!c->unhandled.Done())
            DispatchSome(c);
        else if (MayRead(c))
            ReadSome(c);
        break;
    }
    if (c->phase == Phase::Draining ? c->readable : c->Open() && (!c->unhandled.Done() || MayRead(c)))
        rotation_.Queue(c);
}

bool BotHost::MayRead(const HostConnection* c) const
{
    // A peer that does not read its answers is not read from either, until they have gone.
    return c->readable && !c->peerEof && c->out.size() <= kOutputBound;
}

void BotHost::AcceptSome()
{
    for (size_t l = 0; l < listeners_.size(); ++l)
        AcceptFrom(listeners_[l]);
}

void BotHost::AcceptFrom(int listener)
{
    for (int i = 0; i < kAcceptsPerWake && !acceptPaused_ && !listeners_.empty(); ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                PauseAccepting();
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            return;
        }
        const QHostAddress peer = AddressOf(address);
        const bool balancer = FromBalancer(peer);
        // A source under penalty costs an accept and a close, and nothing is made for it.
        if (!balancer && context_.options.penaltyS > 0
            && penalties_.Refused(SourceOf(peer, context_.options.sourceBits4, context_.options.sourceBits6),
                                  HostShared::NowMs())
            && !Exempt(peer)) {
            ::close(fd);
            slot_->refused.fetch_add(1, std::memory_order_relaxed);
            hostile_.Note(HostileLog::Refused, QStringLiteral("Отказано источнику, наказанному за плохое поведение"),
                          MsSinceStart());
            continue;
        }
        auto owned = std::make_unique<HostConnection>(this, fd, context_, PeerOf(address));
        HostConnection* c = owned.get();
        c->index = connections_.size();
        c->acceptedAt = c->lastHeard = MsSinceStart();
        connect(&c->match, &BotMatch::MatchStarted, this, [this, c] { OnMatchStarted(c); });
        connections_.push_back(std::move(owned));
        ++open_;
        c->waitingAt = waiting_.insert(waiting_.end(), c);
        c->phase = balancer ? HostConnection::Phase::Header : HostConnection::Phase::Introduction;
        Bump(slot_->phases[size_t(c->phase)]);
        // Once, for its life: edge-triggered, so that what has been said is not said again
        // while it waits for its source's visit, and no change of interest costs a system call.
        epoll_event e{};
        e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        e.data.ptr = c;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
        if (balancer)
            rotation_.Join(c, kNotYetNamed);  // the player is admitted once its header names them
        else if (!Admit(c, peer))
            continue;
        MakeRoom(c);
        if (c->phase == HostConnection::Phase::Dead)
            continue;
        // The introduction has often come with the connection: read now, it need not wait
        // behind the busy matches, nor count against the cap of those waiting.
        c->readable = true;
        Serve(c);
        // The cap is the host's: the worker whose newcomer takes the host over it sheds one of
        // its own, and it has one, the newcomer itself if no other.
        if (!waiting_.empty() && shared_->Waiting() > context_.options.maxWaiting) {
            hostile_.Note(HostileLog::Shed,
                          QStringLiteral("Ждут представления %1 соединений: самое старое закрыто (у источника, "
                                         "у которого их больше всех)")
                              .arg(shared_->Waiting()),
                          MsSinceStart());
            Release(WaitingToShed(c));
        }
        if (DescriptorsShort())
            PauseAccepting();  // no connection of a source left to give room
    }
}

void BotHost::Drain(HostConnection* c)
{
    // A share at a time: a peer that keeps sending to a closed match gets no more than a share.
    char sink[16384];
    for (int i = 0; i < 4; ++i) {
        const ssize_t n = ::recv(c->fd, sink, sizeof sink, 0);
        if (n > 0)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            c->readable = false;
            return;
        }
        Release(c);  // the peer closed too, or the connection failed
        return;
    }
}

void BotHost::ReadSome(HostConnection* c)
{
    // One buffer for every read: once its arrival is handled nothing else holds it, and the
    // next read goes into it again; only an arrival left for a later visit makes it a new one.
    if (!readBuffer_.isDetached() || readBuffer_.capacity() < kReadChunk)
        readBuffer_ = QByteArray(kReadChunk, Qt::Uninitialized);
    readBuffer_.resize(kReadChunk);
    const ssize_t n = ::recv(c->fd, readBuffer_.data(), size_t(kReadChunk), 0);
    if (n > 0) {
        // A short read took all there was: bytes that come later bring an event of their own.
        // Only the peer's end, once announced, is read for until seen.
        if (n < kReadChunk && !c->hungUp)
            c->readable = false;
        c->lastHeard = wokeAtMs_;  // to the wake: it only times idlers out, in minutes
        c->heardAtUs = collectedAtUs_;
        readBuffer_.truncate(n);
        const QByteArray& chunk = readBuffer_;
        if (c->phase == HostConnection::Phase::Header) {
            TakeHeader(c, chunk);
            return;
        }
        if (!c->heardAny) {
            c->heardAny = true;
            if (!context_.options.proxyFrom.isEmpty() && StartsAsProxyHeader(chunk)) {
                // Only the balancers named may say who a guest is.
                hostile_.Note(HostileLog::ProxyRefused,
                              QStringLiteral("Заголовок PROXY не от балансировщика: соединение закрыто"),
                              MsSinceStart());
                Offend(c);
                Release(c);
                return;
            }
        }
        c->unhandled = c->reader.Feed(chunk);
        DispatchSome(c);
    } else if (n == 0) {
        c->peerEof = true;
        c->readable = false;
        DispatchSome(c);
    } else if (errno == EAGAIN || errno == EINTR) {
        c->readable = errno == EINTR;
    } else {
        CutOff(c, NetworkFailure(errno));
    }
}

bool BotHost::Exempt(const QHostAddress& address) const
{
    if (FromBalancer(address))
        return true;
    for (const QPair<QHostAddress, int>& subnet : context_.options.penaltyExempt) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

bool BotHost::Admit(HostConnection* c, const QHostAddress& source)
{
    const SourceKey key = SourceOf(source, context_.options.sourceBits4, context_.options.sourceBits6);
    c->exempt = Exempt(source);
    if (!c->exempt && context_.options.penaltyS > 0 && penalties_.Refused(key, HostShared::NowMs())) {
        slot_->refused.fetch_add(1, std::memory_order_relaxed);
        hostile_.Note(HostileLog::Refused, QStringLiteral("Отказано источнику, наказанному за плохое поведение"),
                      MsSinceStart());
        Release(c);
        return false;
    }
    std::tie(c->source, c->sourceAt) = bySource_.Add(key, c);
    c->admitted = true;
    rotation_.Leave(c);
    rotation_.Join(c, c->source);  // its share of the processor is its source's from now on
    if (c->Waiting()) {
        std::tie(c->waitingSource, c->waitingSourceAt) = waitingBySource_.Add(key, c);
        c->waitingCounted = true;
    }
    return true;
}

void BotHost::MakeRoom(HostConnection* newcomer)
{
    // The source holding the most gives its oldest connection; where the newcomer's own holds
    // as many, it gives: its newcomer is no more deserving than its others.
    while (DescriptorsShort() && !bySource_.Empty()) {
        SourceKey from = bySource_.Most();
        if (newcomer && newcomer->admitted && bySource_.CountOf(newcomer->source) == bySource_.MostCount())
            from = newcomer->source;
        HostConnection* oldest = bySource_.OldestOf(from);
        hostile_.Note(HostileLog::Crowded,
                      QStringLiteral("Нет места для новых соединений: закрыто самое старое у источника %1, у которого "
                                     "их больше всех (%2)")
                          .arg(SourceText(from, context_.options.sourceBits4, context_.options.sourceBits6))
                          .arg(bySource_.CountOf(from)),
                      MsSinceStart());
        CutOff(oldest, QStringLiteral("Нет места для новых соединений: матч окончен"));
    }
}

HostConnection* BotHost::WaitingToShed(HostConnection* newcomer) const
{
    if (waitingBySource_.Empty())
        return waiting_.front();
    SourceKey from = waitingBySource_.Most();
    if (newcomer && newcomer->waitingCounted
        && waitingBySource_.CountOf(newcomer->waitingSource) == waitingBySource_.MostCount())
        from = newcomer->waitingSource;
    return waitingBySource_.OldestOf(from);
}

void BotHost::Offend(HostConnection* c)
{
    if (!c->admitted || c->exempt || context_.options.penaltyS <= 0)
        return;
    if (penalties_.Offence(c->source, HostShared::NowMs()))
        hostile_.Note(HostileLog::Punished,
                      QStringLiteral("Источник %1 наказан за плохое поведение: новые соединения от него не принимаются")
                          .arg(SourceText(c->source, context_.options.sourceBits4, context_.options.sourceBits6)),
                      MsSinceStart());
}

bool BotHost::FromBalancer(const QHostAddress& address) const
{
    for (const QPair<QHostAddress, int>& subnet : context_.options.proxyFrom) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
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
    if (header.source) {
        c->match.RenamePeer(PeerName(AddressText(*header.source), header.sourcePort));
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
    DispatchSome(c);
}

void BotHost::DispatchSome(HostConnection* c)
{
    // The answers go out in one send: a move that ends a game is answered by several messages,
    // a peer's several moves by one each, and a system call for each would cost more than the
    // moves. What waited for room goes with them: the peer has often read meanwhile.
    c->corked = true;
    c->unhandled.Dispatch(c->match, kMessagesPerServe);
    c->corked = false;
    if (!c->out.isEmpty() && c->phase != HostConnection::Phase::Dead)
        WriteSome(c);
    if (!c->Open() || !c->unhandled.Done())
        return;                               // the rest in its source's next visit
    c->unhandled = MessageReader::Arrival();  // lets go of the read buffer
    if (c->peerEof)
        c->match.PeerClosed();
}

void BotHost::WriteSome(HostConnection* c)
{
    while (!c->out.isEmpty()) {
        const ssize_t n = ::send(c->fd, c->out.constData(), size_t(c->out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->out.remove(0, n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;  // epoll says when there is room
        CutOff(c, NetworkFailure(errno));
        return;
    }
    if (c->out.size() <= kOutputBound)
        c->stalledSince = -1;
    if (c->out.isEmpty() && c->phase == HostConnection::Phase::Closing)
        HalfClose(c);
}

void BotHost::HalfClose(HostConnection* c)
{
    ::HalfClose(c->fd);
    Enter(c, HostConnection::Phase::Draining);
    // What came while it closed is read now: its event has been and gone.
    c->readable = true;
    rotation_.Queue(c);
}

void BotHost::Enter(HostConnection* c, ConnectionPhase phase)
{
    if (phase <= c->phase)
        return;
    if (c->Waiting() && phase > ConnectionPhase::Introduction) {
        waiting_.erase(c->waitingAt);
        if (c->waitingCounted) {
            c->waitingCounted = false;
            waitingBySource_.Remove(c->waitingSource, c->waitingSourceAt);
        }
    }
    Bump(slot_->phases[size_t(c->phase)], -1);
    c->phase = phase;
    if (phase != ConnectionPhase::Dead)
        Bump(slot_->phases[size_t(phase)]);
}

void BotHost::Replied(HostConnection* c)
{
    Bump(slot_->moves);
    const qint64 micros = std::max<qint64>(0, HostShared::NowUs() - c->heardAtUs);
    const auto& bounds = HostShared::kReplyBoundsUs;
    const size_t bucket = size_t(std::lower_bound(bounds.begin(), bounds.end(), micros) - bounds.begin());
    Bump(slot_->replies[bucket]);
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
    if (c->admitted) {
        c->admitted = false;
        bySource_.Remove(c->source, c->sourceAt);
    }
    rotation_.Leave(c);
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
    if (acceptPaused_ && !DescriptorsShort())
        ResumeAccepting();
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
    while (!waiting_.empty())
        Release(waiting_.front());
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
                Offend(c);
                CutOff(c, QStringLiteral("Соперник не читает ответы: соединение закрыто"));
            } else if (c->Waiting() && now - c->acceptedAt >= intro) {
                hostile_.Note(
                    HostileLog::Silent,
                    QStringLiteral("Соединение не представилось за %1 с: закрыто").arg(context_.options.introTimeoutS),
                    now);
                Offend(c);
                Release(c);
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
    penalties_.Forget(HostShared::NowMs());
    if (share_.workers == 1)
        TellStatus();
    if (acceptPaused_ && !DescriptorsShort())
        ResumeAccepting();
    graveyard_.clear();
}

void BotHost::TellStatus()
{
    const qint64 now = HostShared::NowMs();
    if (toldAtMs_ == 0) {  // the first telling a second after the start
        toldAtMs_ = now - kStatusIntervalMs + 1000;
        toldTotals_ = shared_->Sum();
        return;
    }
    if (now - toldAtMs_ < kStatusIntervalMs)
        return;
    const HostShared::Totals totals = shared_->Sum();
    NotifyServiceManager(("STATUS=" + HostStatus(totals, toldTotals_, now - toldAtMs_)).toUtf8().constData());
    toldTotals_ = totals;
    toldAtMs_ = now;
}

void BotHost::PauseAccepting()
{
    const QString why = QStringLiteral("Не хватает дескрипторов файлов (открыто соединений: %1, предел %2): "
                                       "новые соединения ждут в очереди")
                            .arg(open_)
                            .arg(descriptorLimit_);
    if (!acceptPaused_ && !listeners_.empty()) {
        acceptPaused_ = true;
        slot_->acceptPauses.fetch_add(1, std::memory_order_relaxed);
        if (sharedWatch_)
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, sharedWatch_->Ready(), nullptr);  // the others take them meanwhile
        else
            for (int fd : listeners_)
                epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    }
    hostile_.Note(HostileLog::Descriptors, why, MsSinceStart());
}

void BotHost::ResumeAccepting()
{
    acceptPaused_ = false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;  // newcomers: every connection has its own pointer
    if (sharedWatch_) {
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, sharedWatch_->Ready(), &e);
        return;
    }
    for (int fd : listeners_)
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &e);
}

void BotHost::StopTakingNewcomers()
{
    if (announcement_)
        announcement_->Withdraw();  // nobody is taken in any more
    if (sharedWatch_) {
        if (epollFd_ >= 0)
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, sharedWatch_->Ready(), nullptr);
        sharedWatch_.reset();
    }
    for (int fd : listeners_) {
        if (epollFd_ >= 0)
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
    }
    listeners_.clear();
}

void BotHost::FinishIfDone()
{
    if (finished_ || open_ > 0 || !(stopping_ || matchTaken_))
        return;
    finished_ = true;
    QMetaObject::invokeMethod(
        this, [this] { emit Finished(0); }, Qt::QueuedConnection);
}
