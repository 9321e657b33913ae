/*
 * Passes an open socket to another worker as one datagram: the code in eight big-endian bytes, two
 * texts with their lengths, then the bytes already read, with the descriptor as ancillary data.
 * Send and Receive must keep to the same order, since nothing in the datagram names its fields.
 * Make opens the socket pairs they work over. The receiver gets a descriptor of its own, which the
 * caller of Receive must close.
 */
#include "host/Handoff.h"

#include <QtEndian>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A text with its length before it, in two bytes.
void PutText(QByteArray& out, const QString& text)
{
    // Cut to 255 bytes, so a text takes at most 257 with its length; Receive sizes its buffer by
    // that.
    const QByteArray bytes = text.toUtf8().left(255);
    out.append(char(bytes.size() >> 8)).append(char(bytes.size() & 0xff)).append(bytes);
}

bool TakeText(QByteArrayView& in, QString& text)
{
    if (in.size() < 2)
        return false;
    // Read through uchar, as char may be signed: bytes 0x00 0xC8 give 200, not a negative length.
    const qsizetype length = qsizetype(uchar(in[0])) << 8 | uchar(in[1]);
    if (in.size() < 2 + length)
        return false;
    text = QString::fromUtf8(in.sliced(2, length));
    in = in.sliced(2 + length);
    return true;
}

// A datagram's one part and its room for one descriptor.
struct Envelope {
    iovec part;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    // The message points into the payload and into this object, so the payload must not be
    // resized, nor the envelope copied, while in use.
    explicit Envelope(QByteArray& payload) : part{payload.data(), size_t(payload.size())}
    {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
};

}  // namespace

std::optional<Handoffs> Handoffs::Make(int workers)
{
    Handoffs h;
    for (int i = 0; i < workers; ++i) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
            // Handoffs has no destructor that closes its sockets, so the pairs already made are
            // closed here.
            for (const Pair& p : h.pairs_) {
                ::close(p.inbox);
                ::close(p.outbox);
            }
            return std::nullopt;
        }
        h.pairs_.push_back({ends[0], ends[1]});
    }
    return h;
}

bool Handoffs::Send(int worker, const HandedConnection& c) const
{
    if (worker < 0 || worker >= Workers() || c.bytes.size() > kMaxBytes)
        return false;
    QByteArray payload(8, '\0');
    qToBigEndian(c.code, payload.data());
    PutText(payload, c.address);
    PutText(payload, c.peer);
    payload.append(c.bytes);
    Envelope e(payload);
    cmsghdr* rights = CMSG_FIRSTHDR(&e.message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &c.fd, sizeof(int));
    return sendmsg(pairs_[size_t(worker)].outbox, &e.message, MSG_DONTWAIT | MSG_NOSIGNAL) == payload.size();
}

std::optional<HandedConnection> Handoffs::Receive(int inbox)
{
    QByteArray payload(8 + 2 * 257 + kMaxBytes, Qt::Uninitialized);
    Envelope e(payload);
    msghdr& message = e.message;
    const ssize_t n = recvmsg(inbox, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0)
        return std::nullopt;
    HandedConnection c;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS && h->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&c.fd, CMSG_DATA(h), sizeof(int));
    }
    // Only the host's own workers write here; a datagram cut short is dropped all the same.
    QByteArrayView in(payload.constData(), n);
    if (c.fd < 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || in.size() < 8) {
        if (c.fd >= 0)
            ::close(c.fd);
        // An empty connection rather than none: the caller skips this one and reads on, where none
        // tells it to stop.
        return HandedConnection{};
    }
    c.code = qFromBigEndian<quint64>(in.data());
    in = in.sliced(8);
    if (!TakeText(in, c.address) || !TakeText(in, c.peer)) {
        ::close(c.fd);
        return HandedConnection{};
    }
    c.bytes = in.toByteArray();
    return c;
}
