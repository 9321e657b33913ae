#include "desktop/DesktopNotification.h"
#include "desktop/DesktopNames.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

void NotifyDesktop(const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktop::ApplicationId());
    notify << QStringLiteral("Вихтоль") << 0u << desktop::ApplicationId() << QStringLiteral("Вихтоль") << body
           << QStringList() << hints << -1;
    bus.call(notify, QDBus::NoBlock);
}
