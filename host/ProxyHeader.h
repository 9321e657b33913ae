#pragma once
#include <QByteArrayView>
#include <QHostAddress>
#include <optional>

// The PROXY protocol's header, versions 1 (text) and 2 (binary), which a load balancer puts
// before the bytes of each connection it passes on, to name the guest it came from.
struct ProxyHeader {
    enum Status {
        NeedMore,  // a header so far: more bytes are needed
        Invalid,   // not a header, or a malformed one
        Complete
    };
    // A header may not be longer: a balancer's is well under it, with room for its extensions.
    static constexpr qsizetype kMaxLength = 1024;

    Status status = NeedMore;
    qsizetype length = 0;  // the header's bytes, once complete
    // The guest; absent for the balancer's own connections (health checks) and for kinds of
    // address other than TCP's: such a connection is named by the balancer's address and
    // counted for no source.
    std::optional<QHostAddress> source;
    quint16 sourcePort = 0;
};

// Reads the header at the start of `bytes`.
ProxyHeader ReadProxyHeader(QByteArrayView bytes);

// Whether `bytes`, the first a connection sent, begin as a PROXY header does.
bool StartsAsProxyHeader(QByteArrayView bytes);
