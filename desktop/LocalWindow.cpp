#include "desktop/LocalWindow.h"
#include "desktop/DesktopNames.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>

namespace {

QString WindowProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vihtol");
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("vihtol");
}

}  // namespace

LocalWindow FindOrStartLocalWindow(QString* found)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(desktop::BusName())) {
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(desktop::BusName(), desktop::ObjectPath(),
                                                                           desktop::Interface(), "Listening"),
                                            QDBus::Block, 3000);
        // Only the window's own answer, one truth value, sends the computer to the port.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"b")
            return reply.arguments().value(0).toBool() ? LocalWindow::Waiting : LocalWindow::InMatch;
        *found = reply.type() == QDBusMessage::ErrorMessage
            ? (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).simplified()
            : QStringLiteral("ответ вида «%1» вместо «b»").arg(reply.signature());
        return LocalWindow::Stranger;
    }
    return QProcess::startDetached(WindowProgram(), {}) ? LocalWindow::Started : LocalWindow::Failed;
}

bool TellLocalWindowInternetLeave(bool leave)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(desktop::BusName()))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(desktop::BusName(), desktop::ObjectPath(), desktop::Interface(),
                                                       QStringLiteral("GiveInternetLeave"));
    call << leave;
    return bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}
