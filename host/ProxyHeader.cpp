/*
 * Tells whether a connection's first bytes hold a PROXY header and takes the guest's address and
 * port from it. ReadProxyHeader picks the version by the opening bytes and hands the whole buffer
 * to that version's reader. Nothing is kept between calls: after NeedMore the caller passes the
 * same bytes again from the start, with more behind them.
 */
#include "host/ProxyHeader.h"

#include <QList>

namespace {

// The signature has a zero byte inside, so kV2 is given its length outright: measured as a C
// string it would end after four bytes.
constexpr char kSignature2[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr QByteArrayView kV2(kSignature2, 12);
constexpr QByteArrayView kV1("PROXY ");
constexpr qsizetype kV1MaxLength = 107;  // the version's own bound, with its CRLF
constexpr qsizetype kV2Fixed = 16;

ProxyHeader Status(ProxyHeader::Status status)
{
    ProxyHeader header;
    header.status = status;
    return header;
}

std::optional<quint16> Port(QByteArrayView text)
{
    // At most five digits keep the sum below within an int; "0" passes, while "080" and an empty
    // field do not.
    if (text.isEmpty() || text.size() > 5 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535)
        return std::nullopt;
    return quint16(port);
}

ProxyHeader ReadVersion1(QByteArrayView bytes)
{
    // The search stops at 107 bytes, so a line without a CRLF is refused once that many have come,
    // not waited for without end.
    const qsizetype end = bytes.first(qMin(bytes.size(), kV1MaxLength)).indexOf(QByteArrayView("\r\n"));
    if (end < 0)
        return Status(bytes.size() >= kV1MaxLength ? ProxyHeader::Invalid : ProxyHeader::NeedMore);
    // Every single space parts two fields, so a doubled one gives an empty field, and a TCP line
    // then fails by its count or its address.
    const QList<QByteArrayView> fields = [&] {
        QList<QByteArrayView> split;
        QByteArrayView rest = bytes.first(end).sliced(kV1.size());
        for (qsizetype space; (space = rest.indexOf(' ')) >= 0; rest = rest.sliced(space + 1))
            split.append(rest.first(space));
        split.append(rest);
        return split;
    }();
    ProxyHeader header = Status(ProxyHeader::Complete);
    header.length = end + 2;
    if (fields.front() == "UNKNOWN")
        return header;  // whatever follows is to be ignored
    const bool four = fields.front() == "TCP4";
    if ((!four && fields.front() != "TCP6") || fields.size() != 5)
        return Status(ProxyHeader::Invalid);
    const QHostAddress source(QString::fromLatin1(fields[1]));
    const QHostAddress destination(QString::fromLatin1(fields[2]));
    const auto family = four ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    const std::optional<quint16> sourcePort = Port(fields[3]);
    if (source.protocol() != family || destination.protocol() != family || !sourcePort || !Port(fields[4]))
        return Status(ProxyHeader::Invalid);
    header.source = source;
    header.sourcePort = *sourcePort;
    return header;
}

quint16 BigEndian16(QByteArrayView bytes, qsizetype at)
{
    // Through quint8 first, since a signed char would spread its sign over the high bits: 0x01
    // 0xBB gives 443.
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

ProxyHeader ReadVersion2(QByteArrayView bytes)
{
    if (bytes.size() < kV2Fixed)
        return Status(ProxyHeader::NeedMore);
    const quint8 versionCommand = quint8(bytes[12]);
    const quint8 family = quint8(bytes[13]);
    const qsizetype addressLength = BigEndian16(bytes, 14);
    const quint8 command = versionCommand & 0x0f;
    // Judged from the fixed 16 bytes, before the rest is waited for: 0x21 is version 2 with
    // command 1, and at most 1008 bytes may follow.
    if ((versionCommand >> 4) != 2 || command > 1 || kV2Fixed + addressLength > ProxyHeader::kMaxLength)
        return Status(ProxyHeader::Invalid);
    if (bytes.size() < kV2Fixed + addressLength)
        return Status(ProxyHeader::NeedMore);
    ProxyHeader header = Status(ProxyHeader::Complete);
    header.length = kV2Fixed + addressLength;
    if (command == 0)
        return header;  // LOCAL: the balancer's own connection
    // Both addresses come before both ports, so the source port is at 4 + 4 = 8 for IPv4 and at 16
    // + 16 = 32 for IPv6. Bytes beyond these are not read, but count in `length`; another family
    // completes with no source.
    const QByteArrayView addresses = bytes.sliced(kV2Fixed, addressLength);
    if (family == 0x11) {  // TCP over IPv4
        if (addressLength < 12)
            return Status(ProxyHeader::Invalid);
        header.source = QHostAddress(quint32((quint8(addresses[0]) << 24) | (quint8(addresses[1]) << 16)
                                             | (quint8(addresses[2]) << 8) | quint8(addresses[3])));
        header.sourcePort = BigEndian16(addresses, 8);
    } else if (family == 0x21) {  // TCP over IPv6
        if (addressLength < 36)
            return Status(ProxyHeader::Invalid);
        header.source = QHostAddress(reinterpret_cast<const quint8*>(addresses.data()));
        header.sourcePort = BigEndian16(addresses, 32);
    }
    return header;
}

}  // namespace

ProxyHeader ReadProxyHeader(QByteArrayView bytes)
{
    // Only as many bytes as have come are compared, so "PRO", or nothing at all, asks for more
    // instead of being refused.
    const qsizetype v1 = qMin(bytes.size(), kV1.size());
    if (bytes.first(v1) == kV1.first(v1))
        return v1 < kV1.size() ? Status(ProxyHeader::NeedMore) : ReadVersion1(bytes);
    const qsizetype v2 = qMin(bytes.size(), kV2.size());
    if (bytes.first(v2) == kV2.first(v2))
        return v2 < kV2.size() ? Status(ProxyHeader::NeedMore) : ReadVersion2(bytes);
    return Status(ProxyHeader::Invalid);
}

bool StartsAsProxyHeader(QByteArrayView bytes)
{
    return bytes.startsWith(kV1) || bytes.startsWith(kV2);
}
