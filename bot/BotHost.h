#pragma once
#include "bot/BotMatch.h"
#include "bot/HostileLog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <list>
#include <memory>
#include <vector>

class QSocketNotifier;
struct HostConnection;

// The computer as the host: it listens for its whole run and plays every challenger that
// connects, each in a match of its own. Strangers on the internet may connect, so it serves
// every connection fairly (a few dozen messages of one per turn, then the others), holds
// little for each whatever the peer does, closes idlers on timers, and survives a full table
// of descriptors. Its connections are one epoll set behind one notifier, so that a turn of the
// event loop costs what is ready, not what is open.
class BotHost : public QObject {
    Q_OBJECT
public:
    // A peer that does not read its answers: reading from it stops above this much unsent.
    static constexpr qsizetype kOutputBound = 64 * 1024;
    static constexpr int kReadChunk = 4096;
    static constexpr int kMessagesPerTurn = 32;
    // A closed connection sends what it had queued, then waits for the peer's close this long.
    static constexpr int kFlushTimeoutMs = 3000;
    // Descriptors kept free for the program's own use when connections fill the table.
    static constexpr int kDescriptorReserve = 32;

    explicit BotHost(const BotMatch::Context& context, QObject* parent = nullptr);
    ~BotHost() override;

    // False at once when the port cannot be taken.
    bool Listen();
    // Stops listening and ends every match; Finished follows once all have sent what they had.
    void Stop();

signals:
    void Finished(int status);

private:
    friend struct HostConnection;

    void Turn();
    void ServeBacklog();
    void AcceptSome();
    void ReadSome(HostConnection* c);
    void DispatchSome(HostConnection* c);
    // Handled in a later turn: this one has had its share.
    void Defer(HostConnection* c);
    void WriteSome(HostConnection* c);
    void HalfClose(HostConnection* c);
    void Sweep();
    void Watch(HostConnection* c);
    void LeaveWaiting(HostConnection* c);
    // The connection failed: the match hears of it, the descriptor is closed.
    void Fail(HostConnection* c, int error);
    void Drop(HostConnection* c, const QString& why);
    void Destroy(HostConnection* c);
    void OnMatchStarted(HostConnection* c);
    // Connections wait in the kernel's queue until descriptors are free again; said once a minute.
    void PauseAccepting();
    void ResumeAccepting();
    void CloseListener();
    void FinishIfDone();
    qint64 Now() const { return clock_.elapsed(); }

    BotMatch::Context context_;
    HostileLog hostile_;
    QElapsedTimer clock_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer sweep_;
    QTimer backlogTimer_;
    std::vector<std::unique_ptr<HostConnection>> byFd_;
    std::vector<std::unique_ptr<HostConnection>> graveyard_;  // deleted at the end of a turn
    std::vector<HostConnection*> backlog_;                    // messages read and not yet handled
    std::list<HostConnection*> waiting_;                      // not introduced yet, oldest first
    quint64 turn_ = 0;
    int open_ = 0;
    int descriptorLimit_ = 1024;
    bool acceptPaused_ = false;
    bool matchTaken_ = false;  // --once: a match has completed its handshake
    bool stopping_ = false;
    bool finished_ = false;
};
