#include "router/HomeRouter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <QStringList>
#include <QThread>
#include <QUdpSocket>

std::optional<QHostAddress> DefaultGateway(const QString& procNetRoute)
{
    constexpr uint kUp = 0x1, kGateway = 0x2;  // RTF_UP, RTF_GATEWAY
    for (const QString& line : procNetRoute.split(u'\n', Qt::SkipEmptyParts)) {
        // "Iface Destination Gateway Flags RefCnt Use Metric Mask ...": an address is its four
        // bytes in network order, printed in hexadecimal as a number of this machine's order.
        const QStringList f = line.simplified().split(u' ');
        if (f.size() < 8 || f[1] != QLatin1String("00000000") || f[7] != QLatin1String("00000000"))
            continue;
        bool ok = false;
        const uint flags = f[3].toUInt(&ok, 16);
        const quint32 raw = f[2].toUInt(&ok, 16);
        if (!ok || (flags & (kUp | kGateway)) != (kUp | kGateway))
            continue;
        return QHostAddress(qFromBigEndian(raw));
    }
    return std::nullopt;
}

QString HardwareAddressOf(const QHostAddress& address, const QString& procNetArp)
{
    constexpr uint kComplete = 0x2;  // ATF_COM
    for (const QString& line : procNetArp.split(u'\n', Qt::SkipEmptyParts)) {
        // "IP address  HW type  Flags  HW address  Mask  Device"
        const QStringList f = line.simplified().split(u' ');
        if (f.size() < 6 || QHostAddress(f[0]) != address)
            continue;
        bool ok = false;
        const uint flags = f[2].toUInt(&ok, 16);
        if (ok && (flags & kComplete) && f[3] != QLatin1String("00:00:00:00:00:00"))
            return f[3].toLower();
    }
    return {};
}

namespace {

QString ReadProc(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

std::optional<HomeRouter> CurrentHomeRouter(int waitMs)
{
    const std::optional<QHostAddress> gateway = DefaultGateway(ReadProc("/proc/net/route"));
    if (!gateway)
        return std::nullopt;
    HomeRouter router{*gateway, HardwareAddressOf(*gateway, ReadProc("/proc/net/arp"))};
    if (!router.hardwareAddress.isEmpty())
        return router;
    QUdpSocket knock;
    knock.writeDatagram(QByteArray(), *gateway, 9);
    QElapsedTimer waited;
    waited.start();
    while (router.hardwareAddress.isEmpty() && waited.elapsed() < waitMs) {
        QThread::msleep(20);
        router.hardwareAddress = HardwareAddressOf(*gateway, ReadProc("/proc/net/arp"));
    }
    return router;
}
