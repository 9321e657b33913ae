/*
 * Turns addresses into the keys by which connections are counted, and keys back into text. Both
 * directions take the same block sizes: a key does not hold its own, so SourceText must be given
 * those SourceOf was called with.
 */
#include "host/SourceKey.h"

namespace {

quint64 Masked(quint64 word, int bits)
{
    if (bits <= 0)
        return 0;
    if (bits >= 64)
        return word;
    // The tests above keep the shift between 1 and 63. An IPv6 block of 56 bits masks the high
    // word by 56 and the low one by -8, which clears it.
    return word & ~((1ULL << (64 - bits)) - 1);
}

bool IsIpv4(const SourceKey& k)
{
    return k.high == 0 && (k.low >> 32) == 0xFFFF;
}

}  // namespace

SourceKey SourceOf(const QHostAddress& address, int ipv4Bits, int ipv6Bits)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        // For 24 bits the mask is 0xFFFFFF00; 0 is taken apart because a shift by 32 is undefined.
        const quint32 mask = ipv4Bits <= 0 ? 0 : ipv4Bits >= 32 ? ~0U : ~((1U << (32 - ipv4Bits)) - 1);
        return {0, (0xFFFFULL << 32) | (v4 & mask)};
    }
    const Q_IPV6ADDR a = address.toIPv6Address();
    quint64 high = 0, low = 0;
    for (int i = 0; i < 8; ++i) {
        high = high << 8 | a[i];
        low = low << 8 | a[i + 8];
    }
    return {Masked(high, ipv6Bits), Masked(low, ipv6Bits - 64), 0};
}

QString SourceText(const SourceKey& key, int ipv4Bits, int ipv6Bits)
{
    if (key == SourceKey::Overflow())
        return QStringLiteral("прочие");
    if (IsIpv4(key))
        return QHostAddress(quint32(key.low)).toString() + u'/' + QString::number(ipv4Bits);
    Q_IPV6ADDR a;
    for (int i = 0; i < 8; ++i) {
        a[i] = quint8(key.high >> (56 - 8 * i));
        a[i + 8] = quint8(key.low >> (56 - 8 * i));
    }
    return QHostAddress(a).toString() + u'/' + QString::number(ipv6Bits);
}
