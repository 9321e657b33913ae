#include "router/AddressKinds.h"

#include <QFile>
#include <QStringList>
#include <array>
#include <utility>

bool IsPublicIpv4(const QHostAddress& address)
{
    bool ok = false;
    const quint32 a = address.toIPv4Address(&ok);
    if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // The ranges of RFC 6890 and its successors that the internet does not route to a host.
    static constexpr std::array<std::pair<quint32, int>, 15> kNotPublic{{
        {0x00000000, 8},   // "this network"
        {0x0A000000, 8},   // private
        {0x64400000, 10},  // shared address space: carrier-grade NAT
        {0x7F000000, 8},   // loopback
        {0xA9FE0000, 16},  // link-local
        {0xAC100000, 12},  // private
        {0xC0000000, 24},  // protocol assignments
        {0xC0000200, 24},  // documentation
        {0xC0586300, 24},  // the old 6to4 relay anycast
        {0xC0A80000, 16},  // private
        {0xC6120000, 15},  // benchmarking
        {0xC6336400, 24},  // documentation
        {0xCB007100, 24},  // documentation
        {0xE0000000, 4},   // multicast
        {0xF0000000, 4},   // reserved, and the broadcast address
    }};
    for (const auto& [net, bits] : kNotPublic)
        if ((a >> (32 - bits)) == (net >> (32 - bits)))
            return false;
    return true;
}

std::optional<QHostAddress> StableGlobalIpv6(const QString& ifInet6)
{
    // IFA_F_* of the kernel's if_addr.h.
    constexpr uint kTemporary = 0x01, kDadFailed = 0x08, kDeprecated = 0x20, kTentative = 0x40;
    for (const QString& line : ifInet6.split(u'\n', Qt::SkipEmptyParts)) {
        // "address index prefix-length scope flags name", the numbers in hexadecimal.
        const QStringList f = line.simplified().split(u' ');
        if (f.size() < 6 || f[0].size() != 32)
            continue;
        bool ok = false;
        const uint scope = f[3].toUInt(&ok, 16);
        const uint flags = f[4].toUInt(&ok, 16);
        if (!ok || scope != 0 || (flags & (kTemporary | kDadFailed | kDeprecated | kTentative)))
            continue;
        QString text;
        for (int i = 0; i < 32; i += 4)
            text += (i ? QStringLiteral(":") : QString()) + f[0].mid(i, 4);
        const QHostAddress address(text);
        if (address.protocol() != QAbstractSocket::IPv6Protocol || address.isUniqueLocalUnicast()
            || address.isInSubnet(QHostAddress(QStringLiteral("2001:db8::")), 32) || address.isLoopback()
            || address.isLinkLocal() || address.isMulticast())
            continue;
        return address;
    }
    return std::nullopt;
}

std::optional<QHostAddress> StableGlobalIpv6()
{
    QFile f(QStringLiteral("/proc/net/if_inet6"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return StableGlobalIpv6(QString::fromLatin1(f.readAll()));
}
