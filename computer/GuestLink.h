#pragma once
#include "computer/BotMatch.h"
#include "computer/MatchLink.h"
#include "core/MessageReader.h"

#include <QElapsedTimer>
#include <QObject>

class StreamSocket;

// The computer as the guest: one match on one connection, the socket component's, to the
// options' host and port.
class GuestLink : public QObject, public MatchLink {
    Q_OBJECT
public:
    explicit GuestLink(const BotMatch::Context& context, QObject* parent = nullptr);

    // `retryForMs`: a refused or failed attempt is tried again for that long (a window that has
    // just been started listens soon), each attempt a real connection, no probe.
    void Connect(int retryForMs = 0);
    // As the window's Stop.
    void Stop();

    void Send(QByteArrayView message) override;
    void Close() override;

signals:
    // The match is over and its connection has sent everything it had queued.
    void Finished(int status);

private:
    void OnArrival();
    void Attempt();

    BotMatch::Context context_;
    QString peer_;
    StreamSocket* socket_;
    BotMatch match_;
    MessageReader reader_;
    int status_ = 0;
    int retryForMs_ = 0;
    bool connected_ = false;
    QElapsedTimer sinceFirst_;
};
