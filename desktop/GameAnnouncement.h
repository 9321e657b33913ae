#pragma once
#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

// A game announced on the local network through the system's Avahi daemon (DNS-SD over
// D-Bus): one service of type _vihtol._tcp on a port, named by a nickname cut to what DNS-SD
// takes, which the TXT entry "nick=" carries longer (the entry up to 250 bytes). Every call is
// asynchronous.
// Without a system bus or a daemon nothing is announced, and one line on standard error says so.
class GameAnnouncement : public QObject {
    Q_OBJECT
public:
    GameAnnouncement(quint16 port, QString program, QObject* parent = nullptr);

    // Announces the game, or renames what is announced; `extra`: further TXT entries.
    void Announce(const QString& nick, const QList<QByteArray>& extra = {});
    // Nothing announced until the next Announce.
    void Withdraw();

private slots:
    void OnStateChanged(int state, const QString& error);

private:
    void Publish();
    void Unavailable(const QString& why);
    void TakeAlternativeName();

    QDBusConnection bus_;
    quint16 port_;
    QString program_;
    QString group_;  // the daemon's entry group
    bool creating_ = false;
    bool wanted_ = false;
    bool told_ = false;
    QString name_;  // the instance name; after a collision, the one the daemon offered
    QList<QByteArray> txt_;
};
