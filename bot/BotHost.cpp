#include "bot/BotHost.h"
#include "bot/BotReport.h"
#include "bot/HostStatus.h"
#include "bot/ServiceManager.h"
#include "bot/ListeningSockets.h"
#include "bot/ProxyHeader.h"
#include "bot/SharedListenerWatch.h"
#include "bot/MatchLink.h"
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
    enum State : quint8 {
        Open,      // the match reads and answers
        Closing,   // the match is over: what is queued goes out first
        Draining,  // half-closed: read until the peer closes too, or the time is up
        Dead
    };

    HostConnection(BotHost* owner, int socket, const BotMatch::Context& context, const QString& peer)
        : host(owner),
          fd(socket),
          match(context, this, true, peer)
    {}

    // What every move touches.
    BotHost* host;
    int fd;
    State state = Open;
    bool peerEof = false;
    bool inBacklog = false;
    bool inSet = false;  // in the host's epoll set
    // From a load balancer: its PROXY header comes first.
    bool awaitingHeader = false;
    bool heardAny = false;
    bool corked = false;  // while its messages are handled: their answers go out together
    quint32 interest = 0;
    quint64 servedTurn = 0;
    qint64 lastHeard = 0;
    MessageReader reader;
    MessageReader::Arrival pending;  // read, not yet handled
    QByteArray out;                  // not yet sent
    BotMatch match;
    // What only the connection's start and end do.
    size_t index = 0;  // in the host's connections_
    qint64 acceptedAt = 0;
    qint64 stalledSince = -1;  // since when more than kOutputBound is unsent
    qint64 closeDeadline = 0;
    bool waiting = true;
    QByteArray header;  // a balancer's PROXY header, gathered until complete
    std::list<HostConnection*>::iterator waitingAt;
    // Its source, once admitted: where it stands among the source's connections, and among
    // those waiting for their introduction.
    bool admitted = false;
    bool waitingCounted = false;
    bool matchCounted = false;
    bool exempt = false;  // never penalised
    SourceKey source, waitingSource;
    SourceTable<HostConnection>::Place sourceAt, waitingSourceAt;

    void Send(QByteArrayView message) override
    {
        if (state != Open)
            return;
        if (message.size() >= 3 && message[0] == 'H' && message[1] == 'O' && message[2] == 'D')
            host->slot_->moves.fetch_add(1, std::memory_order_relaxed);
        qsizetype sent = 0;
        if (out.isEmpty() && !corked) {
            const ssize_t n = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == message.size())
                return;
            sent = qMax<ssize_t>(n, 0);
        }
        out.append(message.sliced(sent));
        if (out.size() > BotHost::kOutputBound && stalledSince < 0)
            stalledSince = host->MsSinceStart();
        if (!corked)
            host->Watch(this);
    }

    void Close() override
    {
        if (state != Open)
            return;
        state = Closing;  // what is still pending is not handed on
        closeDeadline = host->MsSinceStart() + kFlushTimeoutMs;
        host->LeaveWaiting(this);
        if (out.isEmpty())
            host->HalfClose(this);
        else
            host->Watch(this);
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
      context_{options, report_, clock_, random_, &thinking_},
      hostile_([this](const QString& text) { report_.Warning(text); }),
      penalties_({qint64(options.penaltyS) * 1000, qint64(options.penaltyMaxS) * 1000, kMaxSources})
{
    // A worker started again in this slot begins with none of its predecessor's connections.
    slot_->connections = 0;
    slot_->waiting = 0;
    slot_->matches = 0;
    report_.Share(shared_);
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
    connect(&backlogTimer_, &QTimer::timeout, this, [this] {
        ++turn_;
        ServeBacklog();
        WakeForThinking();
        graveyard_.clear();
    });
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
    connect(notifier_, &QSocketNotifier::activated, this, &BotHost::Turn);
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
        if (c->state != HostConnection::Open)
            continue;
        if (c->match.Started())
            c->match.Stop();
        else
            Release(c);
    }
    graveyard_.clear();
    FinishIfDone();
}

void BotHost::Turn()
{
    ++turn_;
    turnStartedMs_ = MsSinceStart();
    // Up to kEventsPerTurn events a turn, asked for again while more come: where few matches
    // are busy each round finds few, and going back to the event loop for each would cost more
    // than their moves.
    epoll_event events[kEventsPerTurn];
    for (int handled = 0, round = 0; handled < kEventsPerTurn && round < kRoundsPerTurn; ++round) {
        const int n = epoll_wait(epollFd_, events, kEventsPerTurn - handled, 0);
        if (n <= 0)
            break;
        handled += n;
        Handle(events, n);
    }
    ServeBacklog();
    WakeForThinking();
    graveyard_.clear();
}

void BotHost::MoveWhenThought()
{
    // Bounded, so that a turn stays short when many pauses end at once; the rest come next.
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
    // events of a turn are.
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

void BotHost::Handle(const epoll_event* events, int n)
{
    // Newcomers are taken in when the listener's event comes, or when it has not come for a
    // while: else, with thousands playing, the listen queue overflows and a dial waits for the
    // retransmission of its SYN.
    bool listenerReady = false;
    for (int i = 0; i < n; ++i)
        listenerReady |= events[i].data.ptr == nullptr;
    if (listenerReady || turnStartedMs_ - acceptedAtMs_ >= kAcceptGapMs) {
        acceptedAtMs_ = turnStartedMs_;
        AcceptSome();
        if (sharedWatch_ && listenerReady && !acceptPaused_)
            sharedWatch_->Taken();
    }
    // With thousands of matches, a connection is far out of the processor's cache when its
    // event comes: fetched a few events ahead, the waits overlap instead of adding up.
    for (int i = 0; i < n && i < kFetchAhead; ++i)
        FetchConnection(events[i].data.ptr);
    for (int i = 0; i < n; ++i) {
        if (i + kFetchAhead < n)
            FetchConnection(events[i + kFetchAhead].data.ptr);
        // A connection released in this turn waits in the graveyard until its end, so a later
        // event of the same turn still finds it, dead.
        auto* c = static_cast<HostConnection*>(events[i].data.ptr);
        if (!c)
            continue;  // a listener: taken above
        if (c->state == HostConnection::Dead)
            continue;
        if (events[i].events & EPOLLOUT)
            WriteSome(c);
        if (c->state != HostConnection::Dead && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            ReadSome(c);
    }
}

void BotHost::ServeBacklog()
{
    std::vector<HostConnection*> serving;
    serving.swap(backlog_);
    for (HostConnection* c : serving) {
        c->inBacklog = false;
        if (c->state == HostConnection::Open)
            DispatchSome(c);
    }
    if (!backlog_.empty())
        backlogTimer_.start();
}

void BotHost::AcceptSome()
{
    for (size_t l = 0; l < listeners_.size(); ++l)
        AcceptFrom(listeners_[l]);
}

void BotHost::AcceptFrom(int listener)
{
    for (int i = 0; i < kAcceptsPerRound && !acceptPaused_ && !listeners_.empty(); ++i) {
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
                                  MsSinceStart())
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
        c->awaitingHeader = balancer;
        connect(&c->match, &BotMatch::MatchStarted, this, [this, c] { OnMatchStarted(c); });
        connections_.push_back(std::move(owned));
        ++open_;
        slot_->connections.fetch_add(1, std::memory_order_relaxed);
        c->waitingAt = waiting_.insert(waiting_.end(), c);
        slot_->waiting.fetch_add(1, std::memory_order_relaxed);
        Watch(c);
        if (!balancer)
            Admit(c, peer);  // a balancer's player is admitted once its header names them
        MakeRoom(c);
        // The introduction has often come with the connection: read now, it need not wait
        // behind the busy matches in epoll's list, nor count against the cap of those waiting.
        ReadSome(c);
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

void BotHost::ReadSome(HostConnection* c)
{
    if (c->state == HostConnection::Draining) {
        char sink[16384];
        for (;;) {
            const ssize_t n = ::recv(c->fd, sink, sizeof sink, 0);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            Release(c);  // the peer closed too, or the connection failed
            return;
        }
    }
    if (c->state != HostConnection::Open)
        return;
    if (!c->pending.Done()) {
        DispatchSome(c);  // read more once what was read is handled
        return;
    }
    if (c->peerEof)
        return;
    // One buffer for every read: once its arrival is handled nothing else holds it, and the
    // next read goes into it again; only an arrival left for a later turn makes it a new one.
    if (!readBuffer_.isDetached() || readBuffer_.capacity() < kReadChunk)
        readBuffer_ = QByteArray(kReadChunk, Qt::Uninitialized);
    readBuffer_.resize(kReadChunk);
    const ssize_t n = ::recv(c->fd, readBuffer_.data(), size_t(kReadChunk), 0);
    if (n > 0) {
        c->lastHeard = turnStartedMs_;  // to the turn: it only times idlers out, in minutes
        readBuffer_.truncate(n);
        const QByteArray& chunk = readBuffer_;
        if (c->awaitingHeader) {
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
        c->pending = c->reader.Feed(chunk);
        DispatchSome(c);
    } else if (n == 0) {
        c->peerEof = true;
        Watch(c);
        DispatchSome(c);
    } else if (errno != EAGAIN && errno != EINTR) {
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
    if (!c->exempt && context_.options.penaltyS > 0 && penalties_.Refused(key, MsSinceStart())) {
        slot_->refused.fetch_add(1, std::memory_order_relaxed);
        hostile_.Note(HostileLog::Refused, QStringLiteral("Отказано источнику, наказанному за плохое поведение"),
                      MsSinceStart());
        Release(c);
        return false;
    }
    std::tie(c->source, c->sourceAt) = bySource_.Add(key, c);
    c->admitted = true;
    if (c->waiting) {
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
    if (penalties_.Offence(c->source, MsSinceStart()))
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
    c->awaitingHeader = false;
    c->heardAny = true;
    if (header.source) {
        c->match.RenamePeer(PeerName(AddressText(*header.source), header.sourcePort));
        if (!Admit(c, QHostAddress(AddressText(*header.source))))
            return;
        MakeRoom(c);
        if (c->state == HostConnection::Dead)
            return;
    }
    const QByteArray rest = std::exchange(c->header, QByteArray()).sliced(header.length);
    if (rest.isEmpty())
        return;
    c->pending = c->reader.Feed(rest);
    DispatchSome(c);
}

void BotHost::Defer(HostConnection* c)
{
    if (!c->inBacklog) {
        c->inBacklog = true;
        backlog_.push_back(c);
    }
}

void BotHost::DispatchSome(HostConnection* c)
{
    if (c->servedTurn == turn_) {
        Defer(c);
        return;
    }
    c->servedTurn = turn_;
    // The answers go out in one send: a move that ends a game is answered by several messages,
    // a peer's several moves by one each, and a system call for each would cost more than the
    // moves. What waited for room goes with them: the peer has often read meanwhile, and its
    // writable event would cost a turn and a change of the epoll set.
    c->corked = true;
    c->pending.Dispatch(c->match, kMessagesPerTurn);
    c->corked = false;
    if (!c->out.isEmpty() && c->state != HostConnection::Dead)
        WriteSome(c);
    if (c->state != HostConnection::Open)
        return;
    if (!c->pending.Done()) {
        Defer(c);
        return;
    }
    c->pending = MessageReader::Arrival();  // lets go of the read buffer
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
            break;
        CutOff(c, NetworkFailure(errno));
        return;
    }
    if (c->out.size() <= kOutputBound)
        c->stalledSince = -1;
    if (c->out.isEmpty() && c->state == HostConnection::Closing)
        HalfClose(c);
    else
        Watch(c);
}

void BotHost::HalfClose(HostConnection* c)
{
    ::HalfClose(c->fd);
    c->state = HostConnection::Draining;
    Watch(c);
}

void BotHost::Watch(HostConnection* c)
{
    quint32 want = 0;
    switch (c->state) {
    case HostConnection::Open:
        if (!c->peerEof && c->out.size() <= kOutputBound)
            want |= EPOLLIN;
        if (!c->out.isEmpty())
            want |= EPOLLOUT;
        break;
    case HostConnection::Closing:
        want = EPOLLOUT;
        break;
    case HostConnection::Draining:
        want = EPOLLIN;
        break;
    case HostConnection::Dead:
        return;
    }
    if (c->inSet && c->interest == want)
        return;
    epoll_event e{};
    e.events = want;
    e.data.ptr = c;
    if (epoll_ctl(epollFd_, c->inSet ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &e) == 0) {
        c->inSet = true;
        c->interest = want;
    }
}

void BotHost::LeaveWaiting(HostConnection* c)
{
    if (!c->waiting)
        return;
    c->waiting = false;
    waiting_.erase(c->waitingAt);
    slot_->waiting.fetch_sub(1, std::memory_order_relaxed);
    if (c->waitingCounted) {
        c->waitingCounted = false;
        waitingBySource_.Remove(c->waitingSource, c->waitingSourceAt);
    }
}

void BotHost::CutOff(HostConnection* c, const QString& why)
{
    const bool open = c->state == HostConnection::Open;
    c->state = HostConnection::Dead;  // the match's close below sends nothing more
    if (open)
        c->match.Stop(why);
    Release(c);
}

void BotHost::Release(HostConnection* c)
{
    if (c->fd < 0)
        return;
    LeaveWaiting(c);
    if (c->admitted) {
        c->admitted = false;
        bySource_.Remove(c->source, c->sourceAt);
    }
    if (c->inBacklog) {
        std::erase(backlog_, c);
        c->inBacklog = false;
    }
    if (c->state != HostConnection::Dead) {
        c->state = HostConnection::Dead;
        if (!c->match.Over())
            c->match.Stop();  // one that never began ends without a word
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    c->fd = -1;
    // Out of the list, the last one moved into its place; deleted at the end of the turn.
    const size_t at = c->index;
    graveyard_.push_back(std::move(connections_[at]));
    if (at + 1 < connections_.size()) {
        connections_[at] = std::move(connections_.back());
        connections_[at]->index = at;
    }
    connections_.pop_back();
    --open_;
    slot_->connections.fetch_sub(1, std::memory_order_relaxed);
    if (c->matchCounted)
        slot_->matches.fetch_sub(1, std::memory_order_relaxed);
    if (acceptPaused_ && !DescriptorsShort())
        ResumeAccepting();
    FinishIfDone();
}

void BotHost::OnMatchStarted(HostConnection* c)
{
    LeaveWaiting(c);
    c->matchCounted = true;
    slot_->matches.fetch_add(1, std::memory_order_relaxed);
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
        if (c->state == HostConnection::Open) {
            if (c->stalledSince >= 0 && now - c->stalledSince >= stall) {
                hostile_.Note(HostileLog::NotReading,
                              QStringLiteral("Соперник не читал ответы %1 с: соединение закрыто")
                                  .arg(context_.options.stallTimeoutS),
                              now);
                Offend(c);
                CutOff(c, QStringLiteral("Соперник не читает ответы: соединение закрыто"));
            } else if (c->waiting && now - c->acceptedAt >= intro) {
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
    penalties_.Forget(now);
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
