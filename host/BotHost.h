#pragma once
#include "computer/BotMatch.h"
#include "computer/BotReport.h"
#include "computer/ThinkQueue.h"
#include "core/Clock.h"
#include "host/Admission.h"
#include "host/CodeTable.h"
#include "host/ConnectionPhase.h"
#include "host/HostConnection.h"
#include "host/HostileLog.h"
#include "host/SourceRotation.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <sys/socket.h>
#include <vector>

class Acceptor;
class GameAnnouncement;
class Handoffs;
class LoopTimers;
class QHostAddress;
class QSocketNotifier;
class StatusTeller;

// Where a worker stands in a host of several: the first announces the host and reports its
// start; what they share (host/HostShared.h) holds the host's limits for them all. A host
// without one keeps a block of its own.
struct WorkerPlace {
    int worker = 0;
    int workers = 1;
    HostShared* shared = nullptr;
    // Where the workers hand each other a friend that landed on the wrong one; none alone.
    const Handoffs* handoffs = nullptr;
};

// The computer as the host: it listens for its whole run and plays every challenger that
// connects, each in a match of its own. This is its loop: a wake collects what epoll says onto
// the connections (host/HostConnection.h), takes newcomers (host/Acceptor.h) once a wake, and
// serves the sources in rotation (host/SourceRotation.h), a few connections each, so that one
// source's thousand matches get one source's share; a sweep closes idlers on timers
// (host/LoopTimers.h), and who may come in and who gives room is admission's
// (host/Admission.h). Its connections are one epoll set behind one notifier, edge-triggered,
// so that a wake costs what is new, not what is open or waiting. A host keeps its clock, its
// report and its random generator to itself. It is also where two windows meet by a code
// (host/HostMeetings.cpp): one waits, its friend brings the code, and the host passes what
// either sends to the other, reading none of it.
//
// How a connection ends:
// | way                | when                                    | the match                     | the descriptor      |
// |--------------------|-----------------------------------------|-------------------------------|---------------------|
// | the link's Close   | the match is over (its own decision)    | has written its end already   | flushed, half-closed, drained, then Release |
// | CutOff(c, why)     | the network failed, or the peer stalls  | ends now with `why`           | closed at once      |
// | Release(c)         | done draining; never introduced; --once | over, or never began: silent  | closed at once      |
class BotHost : public QObject {
    Q_OBJECT
public:
    // The shares, so that a wake of the host stays short however busy the strangers keep
    // the host, and a quiet match waits little for its answer: the connections of a source at
    // each visit (a serve that wakes a peer across loopback costs tens of microseconds, and
    // a newcomer waits for a visit of each busy source), the connections served in a wake,
    // the rounds of a wake (each visits each source once, and asks epoll first once the
    // last asking is this long ago: rounds of cheap serves ask it less often than each
    // round); the events taken from epoll in one call and the calls of an asking.
    static constexpr int kServesPerVisit = 2;
    static constexpr int kServesPerWake = 256;
    static constexpr int kRoundsPerWake = 128;
    static constexpr int kCollectGapUs = 20;
    static constexpr int kEventsPerCall = 256;
    static constexpr int kCallsPerCollect = 16;
    // The computer's moves made in one go when many pauses end at once.
    static constexpr int kMovesPerThought = 1024;
    // The inbox's mark in the epoll set, as the listeners' is 0: no connection is at such an address.
    static constexpr quint64 kInboxMark = 1;
    // Descriptors kept free for the program's own use when connections fill the table.
    static constexpr int kDescriptorReserve = 32;

    explicit BotHost(const BotOptions& options, WorkerPlace place = {}, QObject* parent = nullptr);
    ~BotHost() override;

    // Listens itself on the options' port; false at once when the port cannot be taken.
    bool Listen();
    // Serves on listening sockets it is given, and closes them when done. `shared`: other
    // workers accept on the same sockets.
    void ServeOn(std::vector<int> listeners, bool shared);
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
    void Queue(HostConnection* c) { rotation_.Queue(c); }
    void AcceptSome();
    void Take(int fd, const sockaddr_storage& address);
    // A connection of this host from now on, in `phase`, watched by epoll.
    HostConnection* Add(int fd, const QString& peer, const QString& address, ConnectionPhase phase);
    // The newcomer counts for its source, whose share of the processor it takes from now on;
    // false, and released, where its source may not come in.
    bool Admit(HostConnection* c, const QHostAddress& source);
    // Room for a newcomer while descriptors are short.
    void MakeRoom(HostConnection* newcomer);
    // The connection read bytes now.
    void Heard(HostConnection* c);
    // The bytes of a balancer's connection until its PROXY header is whole.
    void TakeHeader(HostConnection* c, const QByteArray& bytes);
    // A header where only the balancers named may send one: the connection is cut off.
    bool ForgedHeader(HostConnection* c, const QByteArray& first);
    // The connection's next phase: it leaves those waiting, and the figures follow it.
    void Enter(HostConnection* c, ConnectionPhase phase);
    // The host has sent a move: counted, and timed from the peer's last bytes.
    void Replied(HostConnection* c);
    void Sweep();
    void CutOff(HostConnection* c, const QString& why);
    void Release(HostConnection* c);
    void OnMatchStarted(HostConnection* c);

    // Meetings (host/HostMeetings.cpp). A window waits for its friend: it is given a code.
    void WaitForFriend(HostConnection* c);
    // A friend brings a code, and what it sent after the request.
    void Meet(HostConnection* c, const QString& typed, QByteArray rest);
    void Join(HostConnection* waiting, HostConnection* arrived, const QByteArray& rest);
    void RefuseMeeting(HostConnection* c, HostShared::CodeRefusal why);
    // The worker holding the code takes the friend over; false where it cannot now.
    bool HandTo(int worker, HostConnection* c, quint64 code, const QByteArray& rest);
    void TakeHandedConnections();
    // Bytes read from one of a meeting, for the other.
    void Relayed(HostConnection* from, QByteArrayView bytes);
    // The connection leaves its meeting: its code ends, or its friend's connection closes.
    void LeaveMeeting(HostConnection* c);
    // Connections wait in the kernel's queue until descriptors are free again; said once a minute.
    void PauseAccepting();
    // The computer's moves whose pause is over, a bounded number at a time.
    void MoveWhenThought();
    bool DescriptorsShort() const { return open_ >= descriptorLimit_ - kDescriptorReserve; }
    void Announce();
    // Closes every listener and the shared watch, and withdraws the announcement.
    void StopTakingNewcomers();
    void FinishIfDone();
    // The host's steady clock, for its timers; the report stamps lines by the time of day.
    qint64 MsSinceStart() const { return sinceStart_.elapsed(); }

    WorkerPlace place_;
    std::unique_ptr<HostShared> ownShared_;
    HostShared* shared_;
    HostShared::Worker* slot_;  // this worker's figures
    SystemClock clock_;
    BotReport report_;
    std::mt19937 random_;
    // Declared before the connections: their matches leave it as they go.
    ThinkQueue thinking_;
    BotMatch::Context context_;
    HostileLog hostile_;
    Admission admission_;
    QElapsedTimer sinceStart_;
    std::unique_ptr<LoopTimers> timers_;
    std::unique_ptr<StatusTeller> status_;  // where this process is the host's only one
    GameAnnouncement* announcement_ = nullptr;
    int port_ = 0;
    int epollFd_ = -1;
    std::unique_ptr<Acceptor> acceptor_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray readBuffer_;
    std::vector<std::unique_ptr<HostConnection>> connections_;  // each knows its index
    std::vector<std::unique_ptr<HostConnection>> graveyard_;    // deleted at the end of a wake
    SourceRotation<HostConnection> rotation_;                   // those with something to do
    CodeTable codes_;
    std::unordered_map<quint64, HostConnection*> meetings_;  // the codes of this worker's waiting
    int inbox_ = -1;                                         // friends handed from other workers
    bool handedWaiting_ = false;
    qint64 wokeAtMs_ = 0;
    qint64 collectedAtUs_ = 0;  // when epoll was last asked: a reply is timed from there
    int open_ = 0;
    int descriptorLimit_ = 1024;
    bool matchTaken_ = false;  // --once: a match has completed its handshake
    bool stopping_ = false;
    bool finished_ = false;
};
