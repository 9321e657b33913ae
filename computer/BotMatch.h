#pragma once
#include "computer/BotGame.h"
#include "computer/BotOptions.h"
#include "computer/ThinkQueue.h"
#include "core/ProtocolHandler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTime>
#include <QTimer>
#include <atomic>
#include <random>

class BotReport;
class Clock;
class MatchLink;

// One match of the computer against one peer, by the window's protocol: the peer cannot tell
// it from a person. What the peer sends that the rules do not allow is ignored, so the two
// boards never drift apart. Its connection hands it the peer's messages (MessageReader); it
// answers through the link. Once the match is over, the rest of an arrival is dropped.
class BotMatch : public QObject, public ProtocolHandler {
    Q_OBJECT
public:
    struct Context {
        const BotOptions& options;
        BotReport& report;
        const Clock& clock;
        std::mt19937& random;
        // Where a host keeps the pauses of all its matches; null: a timer of the match's own.
        ThinkQueue* thinkQueue = nullptr;
        // Where a host counts the games ended: won by itself, by the peer, drawn; or null.
        std::atomic<qint64>* games = nullptr;
    };

    // What a match waits in its host's queue with.
    struct Thinking : ThinkQueue::Item {
        BotMatch* match = nullptr;
    };

    // `peer` names the peer in the report.
    BotMatch(const Context& context, MatchLink* link, bool host, const QString& peer, QObject* parent = nullptr);

    // The peer is someone else than the connection said: a load balancer named the real one.
    void RenamePeer(const QString& peer) { peer_ = peer; }
    const QString& Peer() const { return peer_; }
    // The guest's connection is up: it introduces itself.
    void Connected();
    // The peer's messages, one handler a command, in the order of arrival.
    Next OnMove(QByteArrayView cell) override;
    Next OnChat(const QString& line) override;
    Next OnRefusal(const QString& hostNick) override;
    Next OnEndRequest() override;
    Next OnNickChange(const QString& nick) override;
    Next OnAcceptance(const QString& hostNick) override;
    Next OnIntroduction(const QString& guestNick) override;
    // A meeting's requests go to the connection (a public host's may heed them); what the
    // public host says to a window is nothing to the computer.
    Next OnWaitForFriend() override;
    Next OnMeet(const QString& code) override;
    Next OnMeetingCode(const QString&) override { return Next::Continue; }
    Next OnJoined(const QString&) override { return Next::Continue; }
    Next OnNoMeeting(const QString&) override { return Next::Continue; }
    Next OnStillWaiting() override { return Next::Continue; }
    // The peer closed the connection, after everything it had sent was received.
    void PeerClosed();
    // The connection failed.
    void Failed(const QString& description);
    // Its pause in the host's queue is over: the computer moves.
    void ThinkOver() { MakeMove(); }
    const MatchLink* Link() const { return link_; }
    ~BotMatch() override;
    // Ends the match as the window's Stop does: the connection is closed, nothing is sent.
    void Stop(const QString& why = QStringLiteral("Матч остановлен"));

    // The handshake is done: a first game was set up.
    bool Started() const { return game_.Started(); }
    bool Over() const { return over_; }

signals:
    // The handshake is done.
    void MatchStarted();
    // The match is over: status 0, or 1 when the host refused, hung up before answering, or the
    // connection failed.
    void Ended(int status);

private:
    Next GoOn() const { return over_ ? Next::DropRest : Next::Continue; }
    void StartMatch(const QString& peerNick);
    void ScheduleMove();
    void MakeMove();
    void AfterMove(BoardOutcome outcome);
    void End(int status, const QString& why);
    void Send(QLatin1String command, QStringView payload = {});
    void Event(const QString& text) const;
    void Record(const QString& text) const;

    // What every move touches first, together: a host holds thousands of matches.
    MatchLink* link_;
    Context context_;
    BotGame game_;
    bool host_;
    bool over_ = false;
    QString peer_;
    QString peerNick_ = QStringLiteral("Игрок 2");
    QTime matchStart_{0, 0};
    QElapsedTimer sinceGameLine_;  // a game's line at most once a second: fast games are counted
    QTimer think_;
    Thinking thinking_;
};
