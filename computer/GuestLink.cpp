/*
 * Plays one match over one outgoing connection. The socket's signals drive the match, arriving
 * bytes by way of the reader, and the match answers through Send and Close. Connect starts the
 * retry clock before the first Attempt; at the other end, Ended leads to Finished once the socket
 * has nothing left to flush.
 */
#include "computer/GuestLink.h"
#include "computer/BotReport.h"
#include "core/StreamSocket.h"

#include <QTimer>

GuestLink::GuestLink(const BotMatch::Context& context, QObject* parent)
    : QObject(parent),
      context_(context),
      peer_(PeerName(context.options.dialAddress, context.options.port)),
      socket_(new StreamSocket(this)),
      match_(context, this, false, peer_)
{
    connect(socket_, &StreamSocket::Connected, this, [this] {
        connected_ = true;
        match_.Connected();
    });
    connect(socket_, &StreamSocket::DataArrival, this, &GuestLink::OnArrival);
    connect(socket_, &StreamSocket::Closed, &match_, &BotMatch::PeerClosed);
    connect(socket_, &StreamSocket::Error, this, [this](const QString& description) {
        // With 5000 given to Connect, failures are retried 200 ms apart until 5 s have passed
        // since that call; with 0 the first one ends the match. Once connected, an error is never
        // retried.
        if (!connected_ && sinceFirst_.elapsed() < retryForMs_) {
            socket_->Close();
            QTimer::singleShot(200, this, &GuestLink::Attempt);
            return;
        }
        match_.Failed(description);
    });
    connect(&match_, &BotMatch::Ended, this, [this](int status) {
        status_ = qMax(status_, status);
        // Finished once the close has sent what was queued, as the window's shut-down waits.
        if (!socket_->Flushing()) {
            // Queued, so that whoever handles Finished runs from the event loop and not inside the
            // match's own call.
            QMetaObject::invokeMethod(
                this, [this] { emit Finished(status_); }, Qt::QueuedConnection);
            return;
        }
        connect(socket_, &StreamSocket::FlushProgress, this, [this] {
            if (!socket_->Flushing())
                emit Finished(status_);
        });
    });
}

void GuestLink::Connect(int retryForMs)
{
    retryForMs_ = retryForMs;
    sinceFirst_.start();
    context_.report.Event(peer_, QStringLiteral("Соединение..."));
    Attempt();
}

void GuestLink::Attempt()
{
    socket_->SetLocalPort(0);
    if (!socket_->Connect(context_.options.dialAddress, context_.options.port)) {
        context_.report.Failure(peer_ + QStringLiteral(": не удалось начать соединение."));
        // Set before Stop: should that emit Ended with a lower status, qMax keeps the 1.
        status_ = 1;
        match_.Stop(QStringLiteral("Соединение не начато"));
    }
}

void GuestLink::Stop()
{
    match_.Stop();
}

void GuestLink::Send(QByteArrayView message)
{
    socket_->SendData(message);
}

void GuestLink::Close()
{
    socket_->Close();
    reader_.Reset();
}

void GuestLink::OnArrival()
{
    if (!match_.Over())
        reader_.Feed(socket_->GetData()).Dispatch(match_);
}
