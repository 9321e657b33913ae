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

LocalWindow FindOrStartLocalWindow()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(desktop::BusName())) {
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(desktop::BusName(), desktop::ObjectPath(),
                                                                           desktop::Interface(), "Listening"),
                                            QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toBool())
            return LocalWindow::InMatch;
        return LocalWindow::Waiting;
    }
    return QProcess::startDetached(WindowProgram(), {}) ? LocalWindow::Started : LocalWindow::Failed;
}
