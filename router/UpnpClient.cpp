#include "router/UpnpClient.h"
#include "router/AddressKinds.h"
#include "router/RouterTexts.h"

#include <QHostAddress>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

// These calls have the signatures of miniupnpc's API 17; later versions change some.
#if MINIUPNPC_API_VERSION != 17
#error "written for miniupnpc's API version 17"
#endif

namespace {

// 714: the router holds no such mapping, which for a removal is as good as done.
constexpr int kNoSuchEntry = 714, kConflict = 718, kOnlyPermanentLeases = 725;

// A router found, with its control addresses; freed with the object.
struct Router {
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {};
    int valid = 0;  // UPNP_GetValidIGD: 1 connected, 2 not connected, 0 and 3 none
    Router(int discoveryMs, bool ipv6)
    {
        int error = 0;
        UPNPDev* devices = upnpDiscover(discoveryMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, ipv6 ? 1 : 0, 2, &error);
        if (!devices)
            return;
        valid = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
        freeUPNPDevlist(devices);
    }
    ~Router()
    {
        if (valid)
            FreeUPNPUrls(&urls);
    }
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;
};

QByteArray Number(uint32_t n)
{
    return QByteArray::number(n);
}

int Add(const MappingOutcome& at, uint16_t port, const QString& description, const QByteArray& lease)
{
    const QByteArray p = Number(port);
    return UPNP_AddPortMapping(at.controlUrl.toLatin1().constData(), at.serviceType.toLatin1().constData(),
                               p.constData(), p.constData(), at.lanAddress.toLatin1().constData(),
                               description.toUtf8().constData(), "TCP", nullptr, lease.constData());
}

}  // namespace

MappingOutcome UpnpFailure(int code)
{
    MappingOutcome out;
    out.kind = code == kConflict ? MappingOutcome::Kind::HeldByAnother : MappingOutcome::Kind::Refused;
    if (out.kind == MappingOutcome::Kind::Refused)
        out.reason = UpnpReason(code);
    return out;
}

MappingOutcome UpnpMap(uint16_t port, uint32_t lease, const QString& description, int discoveryMs,
                       const std::atomic<bool>& grantedElsewhere)
{
    MappingOutcome out;
    const Router router(discoveryMs, false);
    if (router.valid != 1 && router.valid != 2)
        return out;  // NoAnswer: no gateway device
    out.controlUrl = QString::fromLatin1(router.urls.controlURL);
    out.serviceType = QString::fromLatin1(router.data.first.servicetype);
    out.lanAddress = QString::fromLatin1(router.lan);
    char outside[40] = {};
    UPNP_GetExternalIPAddress(router.urls.controlURL, router.data.first.servicetype, outside);
    out.outside = QString::fromLatin1(outside);
    if (router.valid == 2 || !IsPublicIpv4(QHostAddress(out.outside))) {
        out.kind = MappingOutcome::Kind::NotPublic;
        return out;
    }
    if (grantedElsewhere.load()) {
        out.kind = MappingOutcome::Kind::Superseded;
        return out;
    }
    // Whose is the outside port now? Another machine's mapping is never replaced.
    const QByteArray p = Number(port);
    char client[40] = {}, clientPort[6] = {}, desc[80] = {}, enabled[4] = {}, duration[16] = {};
    if (UPNP_GetSpecificPortMappingEntry(router.urls.controlURL, router.data.first.servicetype, p.constData(), "TCP",
                                         nullptr, client, clientPort, desc, enabled, duration)
        == UPNPCOMMAND_SUCCESS) {
        const bool ours = QString::fromLatin1(client) == out.lanAddress && QByteArray(clientPort) == p
            && QString::fromUtf8(desc) == description;
        if (!ours) {
            out.kind = MappingOutcome::Kind::HeldByAnother;
            out.reason = QString::fromLatin1(client);
            return out;
        }
    }
    int r = Add(out, port, description, Number(lease));
    if (r == kOnlyPermanentLeases) {
        lease = 0;
        r = Add(out, port, description, "0");
    }
    if (r != UPNPCOMMAND_SUCCESS) {
        MappingOutcome failed = UpnpFailure(r);
        failed.outside = out.outside;
        return failed;
    }
    out.kind = MappingOutcome::Kind::Granted;
    out.lease = lease;
    return out;
}

MappingOutcome UpnpRenew(const MappingOutcome& granted, uint16_t port, const QString& description)
{
    MappingOutcome out = granted;
    const int r = Add(granted, port, description, Number(granted.lease));
    if (r != UPNPCOMMAND_SUCCESS) {
        MappingOutcome failed = UpnpFailure(r);
        failed.outside = granted.outside;
        return failed;
    }
    return out;
}

bool UpnpRelease(const MappingOutcome& granted, uint16_t port)
{
    const int r =
        UPNP_DeletePortMapping(granted.controlUrl.toLatin1().constData(), granted.serviceType.toLatin1().constData(),
                               Number(port).constData(), "TCP", nullptr);
    return r == UPNPCOMMAND_SUCCESS || r == kNoSuchEntry;
}

MappingOutcome UpnpProtocol::Map(const MappingRequest& request, const std::atomic<bool>& grantedElsewhere) const
{
    return UpnpMap(request.port, request.lease, request.description, discoveryMs_, grantedElsewhere);
}

MappingOutcome UpnpProtocol::Renew(const MappingRequest& request, const MappingOutcome& granted) const
{
    return UpnpRenew(granted, request.port, request.description);
}

bool UpnpProtocol::Remove(const MappingRequest& request, const MappingOutcome& granted) const
{
    return UpnpRelease(granted, request.port);
}

Pinhole UpnpOpenPinhole(const QString& address, uint16_t port, uint32_t lease, int discoveryMs)
{
    Pinhole pinhole;
    const Router router(discoveryMs, true);
    if ((router.valid != 1 && router.valid != 2) || !router.urls.controlURL_6FC || !*router.urls.controlURL_6FC)
        return pinhole;
    pinhole.controlUrl = QString::fromLatin1(router.urls.controlURL_6FC);
    pinhole.serviceType = QString::fromLatin1(router.data.IPv6FC.servicetype);
    char id[16] = {};
    // TCP is protocol 6; any remote host and port.
    const int r =
        UPNP_AddPinhole(router.urls.controlURL_6FC, router.data.IPv6FC.servicetype, "", "0",
                        address.toLatin1().constData(), Number(port).constData(), "6", Number(lease).constData(), id);
    if (r == UPNPCOMMAND_SUCCESS) {
        pinhole.opened = true;
        pinhole.id = QString::fromLatin1(id);
    } else {
        pinhole.reason = UpnpReason(r);
    }
    return pinhole;
}

bool UpnpRenewPinhole(const Pinhole& pinhole, uint32_t lease)
{
    return UPNP_UpdatePinhole(pinhole.controlUrl.toLatin1().constData(), pinhole.serviceType.toLatin1().constData(),
                              pinhole.id.toLatin1().constData(), Number(lease).constData())
        == UPNPCOMMAND_SUCCESS;
}

bool UpnpClosePinhole(const Pinhole& pinhole)
{
    return UPNP_DeletePinhole(pinhole.controlUrl.toLatin1().constData(), pinhole.serviceType.toLatin1().constData(),
                              pinhole.id.toLatin1().constData())
        == UPNPCOMMAND_SUCCESS;
}
