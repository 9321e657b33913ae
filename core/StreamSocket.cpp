#include "core/StreamSocket.h"
#include "core/SocketErrors.h"
#include "core/TcpConnection.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <utility>

namespace {

void TuneConnection(QTcpSocket* s)
{
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    s->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    TuneTcpConnection(int(s->socketDescriptor()));
}

}  // namespace

StreamSocket::StreamSocket(QObject* parent) : QObject(parent)
{
    connectTimer_.setSingleShot(true);
    connectTimer_.setInterval(kConnectTimeoutMs);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        ReportError(ConnectTimeoutDescription());
        if (conn_)
            conn_->abort();
    });
}

StreamSocket::~StreamSocket()
{
    for (QTcpSocket* s : std::as_const(lingering_))
        s->abort();
}

void StreamSocket::Post(std::function<void()> event)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_, event = std::move(event)] {
            if (generation == generation_)
                event();
        },
        Qt::QueuedConnection);
}

void StreamSocket::Close()
{
    ++generation_;
    arrivalPosted_ = false;
    peerClosed_ = false;
    errorReported_ = false;
    received_.clear();
    connectTimer_.stop();
    if (server_)
        server_->close();
    if (conn_) {
        Linger(conn_);
        conn_ = nullptr;
    }
}

void StreamSocket::Shutdown()
{
    Close();
    DropPendingRequests();
}

bool StreamSocket::Listen()
{
    DropPendingRequests();
    if (conn_)
        Close();
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                s->setParent(this);
                const qint32 id = ++nextRequestId_;
                pending_.insert(id, s);
                Post([this, id] { emit ConnectionRequest(id); });
            }
        });
    }
    if (server_->isListening())
        return true;
    return server_->listen(QHostAddress::Any, quint16(localPort_));
}

void StreamSocket::DropPendingRequests()
{
    for (QTcpSocket* s : std::as_const(pending_)) {
        s->abort();
        s->deleteLater();
    }
    pending_.clear();
}

bool StreamSocket::Accept(qint32 requestID)
{
    QTcpSocket* s = pending_.take(requestID);
    DropPendingRequests();
    if (!s)
        return false;
    if (conn_)
        Close();
    Attach(s);
    TuneConnection(s);
    // What the guest sent, or its close, before the request was taken over.
    if (s->bytesAvailable() > 0)
        ReadArrived();
    if (s->state() != QAbstractSocket::ConnectedState) {
        peerClosed_ = true;
        Post([this] { emit Closed(); });
    }
    return true;
}

void StreamSocket::Refuse(qint32 requestID)
{
    if (QTcpSocket* s = pending_.take(requestID)) {
        s->abort();
        s->deleteLater();
    }
}

QString StreamSocket::RequestAddress(qint32 requestID) const
{
    const QTcpSocket* s = pending_.value(requestID);
    return s ? AddressText(s->peerAddress()) : QString();
}

bool StreamSocket::Connect(const QString& host, int port)
{
    DropPendingRequests();
    if (conn_ || (server_ && server_->isListening()))
        Close();
    if (port < 0 || port > 65535)
        return false;
    QString name = host.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    auto* s = new QTcpSocket(this);
    Attach(s);
    connect(s, &QTcpSocket::connected, this, [this, s] {
        if (s != conn_)
            return;
        connectTimer_.stop();
        TuneConnection(s);
        Post([this] { emit Connected(); });
    });
    connectTimer_.start();
    s->connectToHost(name, quint16(port));
    return true;
}

void StreamSocket::Attach(QTcpSocket* s)
{
    conn_ = s;
    s->setParent(this);
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        if (s == conn_)
            ReadArrived();
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
        if (s != conn_ || errorReported_ || peerClosed_)
            return;
        if (s->bytesAvailable() > 0)
            ReadArrived();
        peerClosed_ = true;
        Post([this] { emit Closed(); });
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
        // A close by the peer, also a reset, is the Close event that follows.
        if (s != conn_ || e == QAbstractSocket::RemoteHostClosedError || peerClosed_)
            return;
        connectTimer_.stop();
        ReportError(SocketErrorDescription(e, s->errorString()));
    });
}

void StreamSocket::ReadArrived()
{
    received_.append(conn_->readAll());
    if (arrivalPosted_)
        return;  // the arrival already queued fetches these bytes too
    arrivalPosted_ = true;
    Post([this] {
        arrivalPosted_ = false;
        emit DataArrival();
    });
}

void StreamSocket::ReportError(const QString& description)
{
    if (errorReported_)
        return;
    errorReported_ = true;
    Post([this, description] { emit Error(description); });
}

void StreamSocket::Linger(QTcpSocket* s)
{
    disconnect(s, nullptr, this, nullptr);
    if (s->state() != QAbstractSocket::ConnectedState) {
        s->abort();
        s->deleteLater();
        return;
    }
    lingering_.insert(s);
    auto finish = [this, s] {
        if (!lingering_.remove(s))
            return;
        s->abort();
        s->deleteLater();
        emit FlushProgress();
    };
    // Sent, then half-closed and drained (HalfClose).
    auto halfClose = [s] {
        if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() == 0)
            HalfClose(int(s->socketDescriptor()));
    };
    connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
    connect(s, &QTcpSocket::bytesWritten, s, halfClose);
    connect(s, &QTcpSocket::disconnected, this, finish);
    connect(s, &QTcpSocket::errorOccurred, this, finish);
    QTimer::singleShot(kFlushTimeoutMs, s, finish);
    halfClose();
}

void StreamSocket::WaitForFlush()
{
    if (lingering_.isEmpty())
        return;
    QEventLoop loop;
    QTimer::singleShot(kFlushTimeoutMs, &loop, &QEventLoop::quit);
    connect(this, &StreamSocket::FlushProgress, &loop, [this, &loop] {
        if (lingering_.isEmpty())
            loop.quit();
    });
    loop.exec();
}

bool StreamSocket::SendData(QByteArrayView bytes)
{
    if (State() != sckConnected)
        return false;
    if (conn_->write(bytes.data(), bytes.size()) < 0)
        return false;
    // Out at once, not after this turn's repaint: a move reaches the peer sooner.
    conn_->flush();
    return true;
}

QByteArray StreamSocket::GetData()
{
    return std::exchange(received_, QByteArray());
}

int StreamSocket::State() const
{
    if (conn_) {
        if (errorReported_)
            return sckError;
        switch (conn_->state()) {
        case QAbstractSocket::HostLookupState:
            return sckResolvingHost;
        case QAbstractSocket::ConnectingState:
            return sckConnecting;
        case QAbstractSocket::ConnectedState:
            return peerClosed_ ? sckClosing : sckConnected;
        default:
            return sckClosing;
        }
    }
    if (server_ && server_->isListening())
        return sckListening;
    return sckClosed;
}

QString AddressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    return address.toString();
}

QString StreamSocket::RemoteHostIP() const
{
    return conn_ ? AddressText(conn_->peerAddress()) : QString();
}
