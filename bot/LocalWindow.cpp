#include "bot/LocalWindow.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kBusName = QStringLiteral(VIHTOL_APP_ID);
const QString kPath = QStringLiteral("/org/example/Vihtol");
const QString kInterface = QStringLiteral("org.example.Vihtol");

QString WindowProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vihtol");
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("vihtol");
}

}  // namespace

LocalWindow FindOrStartLocalWindow()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(kBusName)) {
        const QDBusMessage reply =
            bus.call(QDBusMessage::createMethodCall(kBusName, kPath, kInterface, "Listening"), QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toBool())
            return LocalWindow::InMatch;
        return LocalWindow::Waiting;
    }
    return QProcess::startDetached(WindowProgram(), {}) ? LocalWindow::Started : LocalWindow::Failed;
}
