#include "desktop/GameAnnouncement.h"
#include "desktop/Avahi.h"
#include "desktop/DnsSdNames.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdio>

using namespace avahi;

GameAnnouncement::GameAnnouncement(quint16 port, QString program, QObject* parent)
    : QObject(parent),
      bus_(QDBusConnection::systemBus()),
      port_(port),
      program_(std::move(program))
{
    RegisterTypes();
}

void GameAnnouncement::Announce(const QString& nick, const QList<QByteArray>& extra)
{
    wanted_ = true;
    name_ = dnssd::InstanceName(nick);
    txt_ = QList<QByteArray>{dnssd::TxtEntry("nick", nick)} + extra;
    Publish();
}

void GameAnnouncement::Withdraw()
{
    wanted_ = false;
    if (!group_.isEmpty())
        bus_.asyncCall(QDBusMessage::createMethodCall(kService, group_, kEntryGroup, QStringLiteral("Reset")));
}

void GameAnnouncement::Unavailable(const QString& why)
{
    if (told_)
        return;
    told_ = true;
    std::fprintf(
        stderr, "%s\n",
        (program_ + QStringLiteral(": игра не объявляется в локальной сети (") + why + u')').toUtf8().constData());
}

void GameAnnouncement::Publish()
{
    if (!bus_.isConnected()) {
        Unavailable(QStringLiteral("нет системной шины D-Bus"));
        return;
    }
    if (group_.isEmpty()) {
        if (creating_)
            return;
        creating_ = true;
        auto* watcher =
            new QDBusPendingCallWatcher(bus_.asyncCall(QDBusMessage::createMethodCall(
                                            kService, QStringLiteral("/"), kServer, QStringLiteral("EntryGroupNew"))),
                                        this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            creating_ = false;
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                // One line, whatever the bus put in its message (it may end in a line break).
                Unavailable(QStringLiteral("нет службы Avahi: ") + reply.error().message().simplified());
                return;
            }
            group_ = reply.value().path();
            bus_.connect(kService, group_, kEntryGroup, QStringLiteral("StateChanged"), this,
                         SLOT(OnStateChanged(int, QString)));
            Publish();
        });
        return;
    }
    // One connection keeps its calls in order: the group is emptied, filled and committed.
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, group_, kEntryGroup, QStringLiteral("Reset")));
    if (!wanted_)
        return;
    QDBusMessage add = QDBusMessage::createMethodCall(kService, group_, kEntryGroup, QStringLiteral("AddService"));
    add << -1 << -1 << 0u << name_ << QString::fromLatin1(dnssd::kServiceType) << QString() << QString()
        << QVariant::fromValue(port_) << QVariant::fromValue(txt_);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(add), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError() && w->error().name().contains(QStringLiteral("Collision")))
            TakeAlternativeName();  // a game of this name on this machine already
    });
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, group_, kEntryGroup, QStringLiteral("Commit")));
}

void GameAnnouncement::TakeAlternativeName()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kServer,
                                                      QStringLiteral("GetAlternativeServiceName"));
    ask << name_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QString> reply = *w;
        if (reply.isError() || !wanted_)
            return;
        name_ = reply.value();
        Publish();
    });
}

void GameAnnouncement::OnStateChanged(int state, const QString&)
{
    if (state == kCollision && wanted_)
        TakeAlternativeName();  // another machine's game has the name
}
