#pragma once
#include "bot/BotGame.h"
#include "bot/BotOptions.h"
#include "net/MessageFramer.h"

#include <QObject>
#include <QTime>
#include <QTimer>
#include <random>

class BotReport;
class Clock;
class StreamSocket;

// One match of the computer against one peer, on a connection of its own, by the window's
// protocol: the peer cannot tell it from a person. What the peer sends that the rules do not
// allow is ignored, so the two boards never drift apart.
class BotMatch : public QObject {
    Q_OBJECT
public:
    struct Context {
        const BotOptions& options;
        const BotReport& report;
        const Clock& clock;
        std::mt19937& random;
    };

    // The match takes `socket` over: as the host, a connection already adopted; as the guest,
    // one that Connect opens. `peer` names the peer in the report.
    BotMatch(const Context& context, StreamSocket* socket, bool host, const QString& peer, QObject* parent = nullptr);

    // The guest: connects to the options' host and port.
    void Connect();
    // Ends the match as the window's Stop does: the connection is closed, nothing is sent.
    void Stop();

signals:
    // The match is over: status 0, or 1 when the host refused or the connection failed.
    void Ended(int status);
    // ...and its connection has sent everything it had queued.
    void Finished();

private:
    void OnConnected();
    void OnArrival();
    void Dispatch(const Message& message);
    void StartMatch(const QString& peerNick);
    void ScheduleMove();
    void MakeMove();
    void AfterMove(BoardOutcome outcome);
    void End(int status, const QString& why);
    void Send(const QString& text);
    void Event(const QString& text) const;

    Context context_;
    StreamSocket* socket_;
    bool host_;
    QString peer_;
    QString peerNick_ = QStringLiteral("Игрок 2");
    MessageFramer framer_;
    BotGame game_;
    QTime matchStart_{0, 0};
    QTimer think_;
    bool over_ = false;
};
