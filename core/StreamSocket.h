#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

// An IPv4 peer as plain dotted text (also one that reached an IPv6 socket), an IPv6 peer as
// its usual text.
QString AddressText(const QHostAddress& address);

// One TCP socket component: a listener, or one open connection. The window holds one for its
// whole life, and the computer as a guest one for its match.
// Every event (ConnectionRequest, Connected, DataArrival, Closed, Error) is raised from the
// event queue, in the order the socket saw it, never from inside Qt's own signal: a handler may
// open a modal box, close the socket or replace it, and further events are still delivered
// meanwhile. An event queued for a connection that has since been closed is dropped.
class StreamSocket : public QObject {
    Q_OBJECT
public:
    enum StateValue {
        sckClosed = 0,
        sckListening = 2,
        sckResolvingHost = 4,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9
    };

    static constexpr int kConnectTimeoutMs = 20000;

    explicit StreamSocket(QObject* parent = nullptr);
    ~StreamSocket() override;

    // Closes the listener, the attempt to connect or the connection, whichever is open; raises
    // no Close event. A connection first sends what it still has queued, in the background.
    void Close();

    void SetLocalPort(int port) { localPort_ = port; }

    // Close, and every request still waiting is turned away: the program is ending.
    void Shutdown();

    // Every address, IPv4 and IPv6, on LocalPort; false at once when the port is taken.
    bool Listen();
    // Takes over a request raised by ConnectionRequest, also after Close; the other waiting
    // requests are closed. False when that request has gone.
    bool Accept(qint32 requestID);
    // Turns one request away, closing it; the listener and the other requests stay.
    void Refuse(qint32 requestID);
    // Where a waiting request comes from, as RemoteHostIP would say it; empty when it has gone.
    QString RequestAddress(qint32 requestID) const;
    // A host name, a dotted IPv4 address or an IPv6 literal, also in brackets. Connected or
    // Error follows; false, and nothing follows, for a port outside 0..65535.
    bool Connect(const QString& host, int port);

    // One framed message (protocol::Frame); false when no connection is open or it cannot take
    // the bytes.
    bool SendData(QByteArrayView bytes);
    // All bytes received and not yet fetched, as they came: the messages read them.
    QByteArray GetData();

    int State() const;
    // Which connection (or listener) this is: it changes with every Close, so that a handler
    // that waited, under a modal box, can tell whether the connection it asked about is still
    // the one open.
    quint64 Generation() const { return generation_; }
    // An IPv4 peer as plain dotted text, an IPv6 peer as its usual text; empty without a
    // connection.
    QString RemoteHostIP() const;

    // Shut-down: waits, within the flush time-out, until closed connections have sent what they had.
    void WaitForFlush();
    // Closed connections are still sending what they had; FlushProgress tells when one is done.
    bool Flushing() const { return !lingering_.isEmpty(); }

signals:
    void ConnectionRequest(qint32 requestID);
    void Connected();  // the Connect event
    void DataArrival();
    void Closed();  // the Close event: the peer closed
    void Error(const QString& description);
    void FlushProgress();

private:
    void Post(std::function<void()> event);
    void Attach(QTcpSocket* socket);
    void DropPendingRequests();
    void Linger(QTcpSocket* socket);
    void ReadArrived();
    void ReportError(const QString& description);

    QTcpServer* server_ = nullptr;
    QTcpSocket* conn_ = nullptr;
    QHash<qint32, QTcpSocket*> pending_;
    QSet<QTcpSocket*> lingering_;
    QTimer connectTimer_;
    QByteArray received_;
    // Bumped by every Close: an event queued before it belongs to a connection that has gone.
    quint64 generation_ = 0;
    qint32 nextRequestId_ = 0;
    int localPort_ = 0;
    bool arrivalPosted_ = false;  // a DataArrival is queued; it fetches whatever comes meanwhile too
    bool peerClosed_ = false;     // the peer has closed; the Close event is raised or queued
    bool errorReported_ = false;  // an Error is raised or queued; no Close follows it
};
