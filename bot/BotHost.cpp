#include "bot/BotHost.h"
#include "bot/BotReport.h"

#include <QTcpSocket>

BotHost::BotHost(const BotMatch::Context& context, QObject* parent) : QObject(parent), context_(context)
{
    connect(&listener_, &StreamSocket::ConnectionRequest, this, &BotHost::OnRequest);
}

bool BotHost::Listen()
{
    listener_.SetLocalPort(context_.options.port);
    if (!listener_.Listen())
        return false;
    context_.report.Event(QString(),
                          QStringLiteral("Жду соперников на порту %1, уровень %2")
                              .arg(context_.options.port)
                              .arg(LevelName(context_.options.level)));
    return true;
}

void BotHost::Stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    listener_.Close();
    const QSet<BotMatch*> open = matches_;
    for (BotMatch* match : open)
        match->Stop();
    if (matches_.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { emit Finished(0); }, Qt::QueuedConnection);
}

void BotHost::OnRequest(qint32 requestID)
{
    QTcpSocket* connection = listener_.TakeRequest(requestID);
    if (!connection)
        return;
    if (stopping_ || (context_.options.once && served_)) {
        connection->abort();
        connection->deleteLater();
        return;
    }
    served_ = true;
    if (context_.options.once)
        listener_.Close();  // one match, then the program ends: later challengers are refused
    const quint16 peerPort = connection->peerPort();
    auto* socket = new StreamSocket;
    socket->Adopt(connection);
    const QString peer = PeerName(socket->RemoteHostIP(), peerPort);
    auto* match = new BotMatch(context_, socket, true, peer, this);
    matches_.insert(match);
    connect(match, &BotMatch::Finished, this, [this, match] { OnMatchFinished(match); });
    context_.report.Event(peer, QStringLiteral("Входящее соединение"));
}

void BotHost::OnMatchFinished(BotMatch* match)
{
    if (!matches_.remove(match))
        return;
    match->deleteLater();
    if (matches_.isEmpty() && (stopping_ || context_.options.once))
        emit Finished(0);
}
