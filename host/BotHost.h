#pragma once
#include "computer/BotMatch.h"
#include "computer/BotReport.h"
#include "host/HostileLog.h"
#include "host/ConnectionPhase.h"
#include "host/SourcePenalties.h"
#include "host/SourceRotation.h"
#include "host/SourceTable.h"
#include "core/Clock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <list>
#include <memory>
#include <vector>

class GameAnnouncement;
class QHostAddress;
class QSocketNotifier;
class SharedListenerWatch;
struct HostConnection;

// The computer as the host: it listens for its whole run and plays every challenger that
// connects, each in a match of its own. Strangers on the internet may connect, so it shares
// itself out by source (an address, or a block of them): the connections with something to do
// wait in their source's queue, and the sources are served in rotation, a few connections
// each, so that one source's thousand matches get one source's share. It holds little for
// each connection whatever the peer does, closes idlers on timers, and survives a full table
// of descriptors. Its connections are one epoll set behind one notifier, edge-triggered, so
// that a wake of the host costs what is new, not what is open or waiting. A host keeps its clock, its report and its
// random generator to itself; the workers of one host share only the block of its limits and
// figures (bot/HostShared.h), and when a newcomer finds the table full, the room comes from
// the source holding the most.
//
// How a connection ends:
// | way                | when                                    | the match                     | the descriptor      |
// |--------------------|-----------------------------------------|-------------------------------|---------------------|
// | the link's Close   | the match is over (its own decision)    | has written its end already   | flushed, half-closed, drained, then Release |
// | CutOff(c, why)     | the network failed, or the peer stalls  | ends now with `why`           | closed at once      |
// | Release(c)         | done draining; never introduced; --once | over, or never began: silent  | closed at once      |
// A host's part of a host of several workers: the first announces it and reports its start;
// what they share (bot/HostShared.h) holds the host's limits for them all. Without it a host
// keeps a block of its own.
struct HostShare {
    int worker = 0;
    int workers = 1;
    HostShared* shared = nullptr;
};

class BotHost : public QObject {
    Q_OBJECT
public:
    // A peer that does not read its answers: reading from it stops above this much unsent.
    static constexpr qsizetype kOutputBound = 64 * 1024;
    static constexpr int kReadChunk = 4096;
    // The shares, so that a wake of the host stays short however busy the strangers keep
    // the host, and a quiet match waits little for its answer: the messages of a connection
    // each time it is served, the connections of a source at each visit, the connections served
    // in a wake, the rounds of a wake (each asks epoll, then visits each source once); the
    // events taken from epoll in one call and the calls of a round; and the new connections
    // taken from each listener in a wake, which takes them once.
    static constexpr int kMessagesPerServe = 8;
    static constexpr int kServesPerVisit = 8;
    static constexpr int kServesPerWake = 256;
    static constexpr int kRoundsPerWake = 64;
    static constexpr int kEventsPerCall = 256;
    static constexpr int kCallsPerCollect = 16;
    static constexpr int kAcceptsPerWake = 64;
    // The longest newcomers wait for a listener's event to be looked at: where it is quiet the
    // event comes sooner, and a storm of connections gains nothing by this.
    static constexpr qint64 kAcceptGapMs = 20;
    // Descriptors kept free for the program's own use when connections fill the table.
    static constexpr int kDescriptorReserve = 32;
    // The sources a worker tells apart; beyond, they count together (bot/SourceTable.h).
    static constexpr size_t kMaxSources = 65536;
    // The queue of balancers' connections until their header names the player.
    static constexpr SourceKey kNotYetNamed{};

    explicit BotHost(const BotOptions& options, HostShare share = {}, QObject* parent = nullptr);
    ~BotHost() override;

    // Listens itself on the options' port; false at once when the port cannot be taken.
    bool Listen();
    // Serves on listening sockets it is given, and closes them when done. `shared`: other
    // workers accept on the same sockets.
    void Serve(std::vector<int> listeners, bool shared);
    // Stops listening and ends every match; Finished follows once all have sent what they had.
    void Stop();

signals:
    void Finished(int status);

private:
    friend struct HostConnection;

    // What the host does when epoll or its backlog wakes it.
    void Wake();
    // What epoll says, onto the connections and their sources' queues; whether a listener has
    // newcomers.
    bool Collect();
    // Does what a connection has to do, a share of it, and queues it again where more is left.
    void Serve(HostConnection* c);
    bool MayRead(const HostConnection* c) const;
    void AcceptSome();
    void AcceptFrom(int listener);
    void ReadSome(HostConnection* c);
    // Reads and drops what a half-closed connection's peer still sends.
    void Drain(HostConnection* c);
    bool FromBalancer(const QHostAddress& address) const;
    // The one admission step, at accept and once a balancer's header names the player: a
    // source under penalty is refused (false), and the connection counts for its source.
    bool Admit(HostConnection* c, const QHostAddress& source);
    // Room for a newcomer while descriptors are short: from the source holding the most.
    void MakeRoom(HostConnection* newcomer);
    // The waiting connection that gives way when too many wait for their introduction.
    HostConnection* WaitingToShed(HostConnection* newcomer) const;
    // The connection is cut off for misbehaving: its source is refused for a while.
    void Offend(HostConnection* c);
    bool Exempt(const QHostAddress& address) const;
    // The bytes of a balancer's connection until its PROXY header is whole.
    void TakeHeader(HostConnection* c, const QByteArray& bytes);
    void DispatchSome(HostConnection* c);
    void WriteSome(HostConnection* c);
    void HalfClose(HostConnection* c);
    // The connection's next phase: it leaves those waiting, and the figures follow it.
    void Enter(HostConnection* c, ConnectionPhase phase);
    // The host has sent a move: counted, and timed from the peer's last bytes.
    void Replied(HostConnection* c);
    void Sweep();
    void CutOff(HostConnection* c, const QString& why);
    void Release(HostConnection* c);
    void OnMatchStarted(HostConnection* c);
    // Connections wait in the kernel's queue until descriptors are free again; said once a minute.
    void PauseAccepting();
    void ResumeAccepting();
    // Tells the service manager how the host does, where this process is the host's only one.
    void TellStatus();
    // The computer's moves whose pause is over, a bounded number at a time; then the one timer
    // is set for the next.
    void MoveWhenThought();
    void WakeForThinking();
    bool DescriptorsShort() const { return open_ >= descriptorLimit_ - kDescriptorReserve; }
    void Announce();
    // Closes every listener and the shared watch, and withdraws the announcement.
    void StopTakingNewcomers();
    void FinishIfDone();
    // The host's steady clock, for its timers; the report stamps lines by the time of day.
    qint64 MsSinceStart() const { return sinceStart_.elapsed(); }

    HostShare share_;
    std::unique_ptr<HostShared> ownShared_;
    HostShared* shared_;
    HostShared::Worker* slot_;  // this worker's figures
    HostShared::Totals toldTotals_;
    qint64 toldAtMs_ = 0;
    SystemClock clock_;
    BotReport report_;
    std::mt19937 random_;
    // Declared before the connections: their matches leave it as they go.
    ThinkQueue thinking_;
    QTimer thinkTimer_;
    BotMatch::Context context_;
    HostileLog hostile_;
    QElapsedTimer sinceStart_;
    GameAnnouncement* announcement_ = nullptr;
    std::vector<int> listeners_;
    // Where workers share the listeners: not in the epoll set, watched by a thread of this one.
    std::unique_ptr<SharedListenerWatch> sharedWatch_;
    int port_ = 0;
    int epollFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer sweep_;
    QTimer backlogTimer_;
    QByteArray readBuffer_;
    std::vector<std::unique_ptr<HostConnection>> connections_;  // each knows its index
    std::vector<std::unique_ptr<HostConnection>> graveyard_;    // deleted at the end of a wake
    SourceRotation<HostConnection> rotation_;                   // those with something to do
    std::list<HostConnection*> waiting_;                        // not introduced yet, oldest first
    SourceTable<HostConnection> bySource_{kMaxSources};         // the admitted, by source
    SourceTable<HostConnection> waitingBySource_{kMaxSources};  // the admitted not introduced yet
    SourcePenalties penalties_;
    qint64 wokeAtMs_ = 0;
    qint64 collectedAtUs_ = 0;  // when epoll was last asked: a reply is timed from there
    qint64 acceptedAtMs_ = 0;
    int open_ = 0;
    int descriptorLimit_ = 1024;
    bool acceptPaused_ = false;
    bool matchTaken_ = false;  // --once: a match has completed its handshake
    bool stopping_ = false;
    bool finished_ = false;
};
