#pragma once
#include "bot/BotMatch.h"
#include "bot/MatchLink.h"
#include "net/MessageFramer.h"

#include <QObject>

class StreamSocket;

// The computer as the guest: one match on one connection, the socket component's, to the
// options' host and port.
class GuestLink : public QObject, public MatchLink {
    Q_OBJECT
public:
    explicit GuestLink(const BotMatch::Context& context, QObject* parent = nullptr);

    void Connect();
    // As the window's Stop.
    void Stop();

    void Send(const QString& message) override;
    void Close() override;

signals:
    // The match is over and its connection has sent everything it had queued.
    void Finished(int status);

private:
    void OnArrival();

    BotMatch::Context context_;
    QString peer_;
    StreamSocket* socket_;
    BotMatch match_;
    MessageFramer framer_;
    int status_ = 0;
};
