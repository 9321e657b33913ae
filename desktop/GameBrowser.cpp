#include "desktop/GameBrowser.h"
#include "desktop/Avahi.h"
#include "desktop/DnsSdNames.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace avahi;

namespace {

QString Key(int interface, int protocol, const QString& name)
{
    return QStringLiteral("%1/%2/%3").arg(interface).arg(protocol).arg(name);
}

}  // namespace

GameBrowser::GameBrowser(quint16 port, QObject* parent)
    : QObject(parent),
      bus_(QDBusConnection::systemBus()),
      port_(port)
{
    RegisterTypes();
}

void GameBrowser::Start()
{
    if (!bus_.isConnected())
        return;
    // Prepared first and started once the signals are connected, so that no early result is missed.
    QDBusMessage prepare = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kServer2,
                                                          QStringLiteral("ServiceBrowserPrepare"));
    prepare << kAnyInterface << kInet << QString::fromLatin1(dnssd::kServiceType) << QString() << 0u;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(prepare), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError())
            return;
        const QString path = reply.value().path();
        bus_.connect(kService, path, kServiceBrowser, QStringLiteral("ItemNew"), this,
                     SLOT(OnItemNew(int, int, QString, QString, QString, uint)));
        bus_.connect(kService, path, kServiceBrowser, QStringLiteral("ItemRemove"), this,
                     SLOT(OnItemRemove(int, int, QString, QString, QString, uint)));
        bus_.asyncCall(QDBusMessage::createMethodCall(kService, path, kServiceBrowser, QStringLiteral("Start")));
    });
}

void GameBrowser::OnItemNew(int interface, int protocol, const QString& name, const QString& type,
                            const QString& domain, uint flags)
{
    if (flags & kOurOwn)
        return;
    const QString key = Key(interface, protocol, name);
    wanted_.insert(key, ++serial_);
    queue_.append({key, Found{interface, protocol, name, type, domain}});
    ResolveNext();
}

void GameBrowser::ResolveNext()
{
    while (resolving_ < kResolving && !queue_.isEmpty()) {
        const std::pair<QString, Found> next = queue_.takeFirst();
        const QString& key = next.first;
        const Found& found = next.second;
        if (!wanted_.contains(key))
            continue;  // gone before its turn
        const quint64 serial = wanted_.value(key);
        QDBusMessage resolve =
            QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kServer, QStringLiteral("ResolveService"));
        resolve << found.interface << found.protocol << found.name << found.type << found.domain << kInet << 0u;
        ++resolving_;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(resolve), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, serial](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            --resolving_;
            Resolved(key, serial, w->reply());
            ResolveNext();
        });
    }
}

void GameBrowser::Resolved(const QString& key, quint64 serial, const QDBusMessage& reply)
{
    // A game removed, or removed and found again, since this resolve was asked for is not this
    // answer's.
    if (wanted_.value(key) != serial)
        return;
    wanted_.remove(key);
    const QList<QVariant> a = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || a.size() < 11)
        return;
    if (a[8].value<quint16>() != port_)
        return;  // the window connects to its own port alone
    Game game;
    game.address = a[7].toString();
    if (!dnssd::Reachable(game.address))
        return;
    QList<QByteArray> txt;
    const QDBusArgument records = a[9].value<QDBusArgument>();
    records >> txt;
    game.nick = dnssd::TxtValue(txt, "nick");
    if (game.nick.isEmpty())
        game.nick = a[2].toString();
    game.level = dnssd::TxtValue(txt, "level");
    games_.insert(key, game);
    emit Changed();
}

void GameBrowser::OnItemRemove(int interface, int protocol, const QString& name, const QString&, const QString&, uint)
{
    const QString key = Key(interface, protocol, name);
    wanted_.remove(key);
    if (games_.remove(key) > 0)
        emit Changed();
}
