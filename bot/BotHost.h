#pragma once
#include "bot/BotMatch.h"
#include "net/StreamSocket.h"

#include <QObject>
#include <QSet>

// The computer as the host: it listens for its whole run and plays every challenger that
// connects, each in a match of its own on a connection of its own.
class BotHost : public QObject {
    Q_OBJECT
public:
    explicit BotHost(const BotMatch::Context& context, QObject* parent = nullptr);

    // False at once when the port cannot be taken.
    bool Listen();
    // Stops listening and ends every match; Finished follows once all have sent what they had.
    void Stop();

signals:
    void Finished(int status);

private:
    void OnRequest(qint32 requestID);
    void OnMatchFinished(BotMatch* match);

    BotMatch::Context context_;
    StreamSocket listener_;
    QSet<BotMatch*> matches_;
    bool served_ = false;
    bool stopping_ = false;
};
