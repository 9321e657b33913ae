#include "desktop/DesktopService.h"
#include "desktop/DesktopNames.h"

#include <QDBusConnection>
#include <QDBusMessage>

DesktopService::DesktopService(std::function<bool()> listening, QObject* parent)
    : QObject(parent),
      listening_(std::move(listening))
{}

DesktopService::~DesktopService()
{
    if (!registered_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(desktop::ObjectPath());
    bus.unregisterService(desktop::BusName());
}

void DesktopService::Register()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;  // no desktop session: nothing to be found by
    bus.registerObject(desktop::ObjectPath(), desktop::Interface(), this, QDBusConnection::ExportScriptableSlots);
    // A second copy on this machine does not get the name: the first one is found.
    QDBusMessage request =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << desktop::BusName() << 4u;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
    bus.call(request, QDBus::NoBlock);
    registered_ = true;
}

bool DesktopService::Listening() const
{
    return listening_();
}
