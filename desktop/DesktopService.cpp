#include "desktop/DesktopService.h"
#include "desktop/DesktopNames.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdio>

DesktopService::DesktopService(std::function<bool()> listening, std::function<void(bool)> letInFromInternet,
                               QObject* parent)
    : QObject(parent),
      listening_(std::move(listening)),
      letInFromInternet_(std::move(letInFromInternet))
{}

DesktopService::~DesktopService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(desktop::ObjectPath());
    if (registered_)  // only a name of its own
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
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        constexpr uint kPrimaryOwner = 1, kAlreadyOwner = 4;
        if (!reply.isError() && (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner)) {
            registered_ = true;
            return;
        }
        // Said, so that a window the menu cannot find is not a mystery: one line, whatever
        // the bus put in its message.
        const QString why =
            reply.isError() ? reply.error().message().simplified() : QStringLiteral("его держит другая программа");
        std::fprintf(stderr, "%s\n",
                     (QStringLiteral("vihtol: имя ") + desktop::BusName()
                      + QStringLiteral(" на сессионной шине D-Bus не получено (") + why
                      + QStringLiteral("): меню «Играть с компьютером» не найдет это окно"))
                         .toUtf8()
                         .constData());
    });
}

bool DesktopService::Listening() const
{
    return listening_();
}

void DesktopService::GiveInternetLeave(bool leave)
{
    letInFromInternet_(leave);
}
