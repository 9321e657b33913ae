#pragma once
#include <QHostAddress>
#include <QtGlobal>
#include <functional>

// The party a connection comes from, as the host shares itself out: an IPv4 address or an IPv6
// /64 by default (an IPv6 customer is given a /64 or more, and picks any address in it), as
// blocks of the sizes the options give. An IPv4-mapped IPv6 address is its IPv4 address.
struct SourceKey {
    quint64 high = 0, low = 0;  // the block's address, as 128 bits, IPv4 as ::ffff:a.b.c.d
    // Nonzero for the keys that stand for no block of addresses, so that no address can have them.
    quint8 special = 0;
    bool operator==(const SourceKey&) const = default;
    bool Special() const { return special != 0; }

    // Beyond the bound of a table of sources, the ones it cannot take count together as this.
    static constexpr SourceKey Overflow() { return {0, 0, 1}; }
    // A balancer's connections until their header names the player.
    static constexpr SourceKey NotYetNamed() { return {0, 0, 2}; }
};

struct SourceKeyHash {
    size_t operator()(const SourceKey& k) const
    {
        return std::hash<quint64>()((k.high + k.special) * 0x9E3779B97F4A7C15ULL ^ k.low);
    }
};

// The block of `address`: its first `ipv4Bits` (of 32) or `ipv6Bits` (of 128) bits.
SourceKey SourceOf(const QHostAddress& address, int ipv4Bits, int ipv6Bits);
// The block as text for the report, "203.0.113.0/24" or "2001:db8::/64".
QString SourceText(const SourceKey& key, int ipv4Bits, int ipv6Bits);
