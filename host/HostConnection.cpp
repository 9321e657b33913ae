#include "host/HostConnection.h"
#include "core/StreamSocket.h"
#include "core/TcpConnection.h"
#include "host/BotHost.h"
#include "host/ProxyHeader.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString NetworkFailure(int error)
{
    if (error == ECONNRESET || error == EPIPE)
        return QStringLiteral("Соединение разорвано соперником");
    if (error == ETIMEDOUT)
        return QStringLiteral("Соперник пропал: нет ответа");
    return QStringLiteral("Ошибка сети (код %1)").arg(error);
}

}  // namespace

void HostConnection::Send(QByteArrayView message)
{
    if (!Open())
        return;
    if (message.size() >= 3 && message[0] == 'H' && message[1] == 'O' && message[2] == 'D')
        host->Replied(this);
    Put(message);
}

void HostConnection::Put(QByteArrayView message)
{
    if (!Open() || message.isEmpty())
        return;
    qsizetype sent = 0;
    if (out.isEmpty() && !corked) {
        const ssize_t n = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == message.size())
            return;
        sent = qMax<ssize_t>(n, 0);
    }
    // The rest goes when epoll says there is room, or with the next answers.
    out.append(message.sliced(sent));
    if (out.size() > kOutputBound && stalledSince < 0)
        stalledSince = host->MsSinceStart();
}

void HostConnection::Close()
{
    if (!Open())
        return;
    host->Enter(this, Phase::Closing);  // what is read and not yet handled is not handed on
    closeDeadline = host->MsSinceStart() + kFlushTimeoutMs;
    if (out.isEmpty())
        HalfClose();
}

ProtocolHandler::Next HostConnection::AsksToWait()
{
    // Only what a connection is asked first decides: a match's player waits for no one.
    if (phase != Phase::Introduction)
        return ProtocolHandler::Next::Continue;
    askedToWait = true;
    return ProtocolHandler::Next::DropRest;  // what comes before the friend is only its keep-alive
}

ProtocolHandler::Next HostConnection::AsksToMeet(const QString& typed)
{
    if (phase != Phase::Introduction)
        return ProtocolHandler::Next::Continue;
    askedToMeet = typed;
    return ProtocolHandler::Next::Hold;  // what follows goes on to the one who waits, as it came
}

ssize_t HostConnection::ReceiveChunk(QByteArray& buffer)
{
    // One buffer for every read: once its arrival is handled nothing else holds it, and the
    // next read goes into it again; only an arrival left for a later visit makes it a new one.
    if (!buffer.isDetached() || buffer.capacity() < kReadChunk)
        buffer = QByteArray(kReadChunk, Qt::Uninitialized);
    buffer.resize(kReadChunk);
    const ssize_t n = ::recv(fd, buffer.data(), size_t(kReadChunk), 0);
    if (n > 0) {
        // A short read took all there was: bytes that come later bring an event of their own.
        // Only the peer's end, once announced, is read for until seen.
        if (n < kReadChunk && !hungUp)
            readable = false;
        host->Heard(this);
        buffer.truncate(n);
    }
    return n;
}

void HostConnection::Read(QByteArray& buffer)
{
    const ssize_t n = ReceiveChunk(buffer);
    if (n > 0) {
        if (phase == Phase::Meeting) {
            // Keep-alives until the friend comes: framed, so that a message begun when the
            // friend comes goes on whole, and dropped.
            reader.Feed(buffer);
            return;
        }
        if (phase == Phase::Header) {
            host->TakeHeader(this, buffer);
            return;
        }
        if (!heardAny) {
            heardAny = true;
            if (host->ForgedHeader(this, buffer))
                return;
        }
        unhandled = reader.Feed(buffer);
        Dispatch();
    } else if (n == 0) {
        peerEof = true;
        readable = false;
        if (phase == Phase::Meeting)
            host->Release(this);  // the one who waited has gone: so has its code
        else
            Dispatch();
    } else if (errno == EAGAIN || errno == EINTR) {
        readable = errno == EINTR;
    } else {
        host->CutOff(this, NetworkFailure(errno));
    }
}

void HostConnection::Relay(QByteArray& buffer)
{
    const ssize_t n = ReceiveChunk(buffer);
    if (n > 0) {
        host->Relayed(this, buffer);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        readable = errno == EINTR;
    } else {
        host->Release(this);  // its end, or a failure: the friend's is closed after what it has
    }
}

void HostConnection::Dispatch()
{
    if (phase == Phase::Meeting) {
        unhandled = MessageReader::Arrival();
        return;
    }
    // The answers go out in one send: a move that ends a game is answered by several messages,
    // a peer's several moves by one each, and a system call for each would cost more than the
    // moves. What waited for room goes with them: the peer has often read meanwhile.
    corked = true;
    unhandled.Dispatch(match, kMessagesPerServe);
    corked = false;
    if (!out.isEmpty() && phase != Phase::Dead)
        Write();
    if (askedToWait) {
        askedToWait = false;
        unhandled = MessageReader::Arrival();
        host->WaitForFriend(this);
        return;
    }
    if (askedToMeet) {
        // What came after the request goes on as it came, the reader's tail with it.
        QByteArray rest = unhandled.Remaining() + reader.TakeTail();
        unhandled = MessageReader::Arrival();
        host->Meet(this, *std::exchange(askedToMeet, std::nullopt), std::move(rest));
        return;
    }
    if (!Open() || !unhandled.Done())
        return;                            // the rest in its source's next visit
    unhandled = MessageReader::Arrival();  // lets go of the read buffer
    if (peerEof)
        match.PeerClosed();
}

void HostConnection::Write()
{
    while (!out.isEmpty()) {
        const ssize_t n = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out.remove(0, n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;  // epoll says when there is room
        host->CutOff(this, NetworkFailure(errno));
        return;
    }
    if (out.size() <= kOutputBound) {
        stalledSince = -1;
        if (partner && partner->readable)
            host->Queue(partner);  // room again for what the friend sends
    }
    if (out.isEmpty() && phase == Phase::Closing)
        HalfClose();
}

void HostConnection::Drain()
{
    // A share at a time: a peer that keeps sending to a closed match gets no more than a share.
    char sink[16384];
    for (int i = 0; i < 4; ++i) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n > 0)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            readable = false;
            return;
        }
        host->Release(this);  // the peer closed too, or the connection failed
        return;
    }
}

void HostConnection::HalfClose()
{
    ::HalfClose(fd);
    host->Enter(this, Phase::Draining);
    // What came while it closed is read now: its event has been and gone.
    readable = true;
    host->Queue(this);
}
