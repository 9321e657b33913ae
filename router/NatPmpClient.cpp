#include "router/NatPmpClient.h"
#include "router/AddressKinds.h"
#include "router/RouterTexts.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <arpa/inet.h>
#include <natpmp.h>
#include <poll.h>

namespace {

// One request's answer, or libnatpmp's error; NATPMP_TRYAGAIN once the deadline has passed.
int Answer(natpmp_t& n, natpmpresp_t& response, const QElapsedTimer& since, int deadlineMs)
{
    for (;;) {
        timeval retry{};
        if (getnatpmprequesttimeout(&n, &retry) < 0)
            return NATPMP_ERR_NOPENDINGREQ;
        const qint64 left = deadlineMs - since.elapsed();
        if (left <= 0)
            return NATPMP_TRYAGAIN;
        const qint64 wait = qBound<qint64>(0, qint64(retry.tv_sec) * 1000 + retry.tv_usec / 1000, left);
        pollfd p{n.s, POLLIN, 0};
        poll(&p, 1, int(wait));
        const int r = readnatpmpresponseorretry(&n, &response);
        if (r != NATPMP_TRYAGAIN)
            return r;
    }
}

MappingOutcome Mapping(uint16_t port, uint32_t lease, int deadlineMs, const std::atomic<bool>* grantedElsewhere)
{
    QElapsedTimer since;
    since.start();
    natpmp_t n;
    if (const int r = initnatpmp(&n, 0, 0); r < 0)
        return NatPmpFailure(r);
    MappingOutcome out;
    natpmpresp_t response{};
    int r = sendpublicaddressrequest(&n);
    if (r >= 0)
        r = Answer(n, response, since, deadlineMs);
    if (r < 0) {
        closenatpmp(&n);
        return NatPmpFailure(r);
    }
    out.outside = QHostAddress(ntohl(response.pnu.publicaddress.addr.s_addr)).toString();
    if (!IsPublicIpv4(QHostAddress(out.outside))) {
        closenatpmp(&n);
        out.kind = MappingOutcome::Kind::NotPublic;
        return out;
    }
    if (grantedElsewhere && grantedElsewhere->load()) {
        closenatpmp(&n);
        out.kind = MappingOutcome::Kind::Superseded;
        return out;
    }
    r = sendnewportmappingrequest(&n, NATPMP_PROTOCOL_TCP, port, port, lease);
    if (r >= 0)
        r = Answer(n, response, since, deadlineMs);
    if (r < 0) {
        closenatpmp(&n);
        MappingOutcome failed = NatPmpFailure(r);
        failed.outside = out.outside;
        return failed;
    }
    out.lease = response.pnu.newportmapping.lifetime;
    if (response.pnu.newportmapping.mappedpublicport != port) {
        // Another outside port is of no use: the friend's «Соединить» dials this one.
        sendnewportmappingrequest(&n, NATPMP_PROTOCOL_TCP, port, response.pnu.newportmapping.mappedpublicport, 0);
        out.offeredPort = response.pnu.newportmapping.mappedpublicport;
        Answer(n, response, since, deadlineMs + 500);
        out.kind = MappingOutcome::Kind::OtherPort;
    } else {
        out.kind = MappingOutcome::Kind::Granted;
    }
    closenatpmp(&n);
    return out;
}

}  // namespace

MappingOutcome NatPmpFailure(int error)
{
    MappingOutcome out;
    switch (error) {
    case NATPMP_TRYAGAIN:              // nothing within the deadline
    case NATPMP_ERR_CANNOTGETGATEWAY:  // no default route
    case NATPMP_ERR_NOGATEWAYSUPPORT:
    case NATPMP_ERR_RECVFROM:  // the gateway's port is closed: it speaks no NAT-PMP
    case NATPMP_ERR_WRONGPACKETSOURCE:
    case NATPMP_ERR_SOCKETERROR:
    case NATPMP_ERR_CONNECTERR:
    case NATPMP_ERR_SENDERR:
        out.kind = MappingOutcome::Kind::NoAnswer;
        break;
    case NATPMP_ERR_NETWORKFAILURE:  // result 3: the router has no outside address of its own
        out.kind = MappingOutcome::Kind::NotPublic;
        break;
    default:
        out.kind = MappingOutcome::Kind::Refused;
        out.reason = NatPmpReason(error);
    }
    return out;
}

MappingOutcome NatPmpMap(uint16_t port, uint32_t lease, int deadlineMs, const std::atomic<bool>& grantedElsewhere)
{
    return Mapping(port, lease, deadlineMs, &grantedElsewhere);
}

MappingOutcome NatPmpRenew(uint16_t port, uint32_t lease, int deadlineMs)
{
    return Mapping(port, lease, deadlineMs, nullptr);
}

bool NatPmpRelease(uint16_t port, int deadlineMs)
{
    QElapsedTimer since;
    since.start();
    natpmp_t n;
    if (initnatpmp(&n, 0, 0) < 0)
        return false;
    natpmpresp_t response{};
    int r = sendnewportmappingrequest(&n, NATPMP_PROTOCOL_TCP, port, 0, 0);
    if (r >= 0)
        r = Answer(n, response, since, deadlineMs);
    closenatpmp(&n);
    return r >= 0;
}

MappingOutcome NatPmpProtocol::Map(const MappingRequest& request, const std::atomic<bool>& grantedElsewhere) const
{
    return NatPmpMap(request.port, request.lease, deadlineMs_, grantedElsewhere);
}

MappingOutcome NatPmpProtocol::Renew(const MappingRequest& request, const MappingOutcome&) const
{
    return NatPmpRenew(request.port, request.lease, deadlineMs_);
}

bool NatPmpProtocol::Remove(const MappingRequest& request, const MappingOutcome&) const
{
    // A removal is told to the user within a second or so; the lease covers the rest.
    return NatPmpRelease(request.port, qMin(deadlineMs_, 1000));
}
