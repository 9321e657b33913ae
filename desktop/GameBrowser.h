#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// The games announced on the local network (_vihtol._tcp on the game's port), found through
// the system's Avahi daemon over D-Bus, each resolved to its address. The program's own
// announcement is left out, and so is a game at an address no guest could reach. Every call is
// asynchronous; without a daemon, nothing is found. However many games come and go, at most
// kResolving are being resolved at once (the daemon caps what one client may hold), and a game
// gone before its answer came is not listed.
class GameBrowser : public QObject {
    Q_OBJECT
public:
    struct Game {
        QString nick;
        QString level;  // a computer's, from its TXT record; empty for a person
        QString address;
    };

    static constexpr int kResolving = 16;

    GameBrowser(quint16 port, QObject* parent = nullptr);
    void Start();
    // By the daemon's key for each: interface, protocol and name.
    const QMap<QString, Game>& Games() const { return games_; }

signals:
    void Changed();

private slots:
    void OnItemNew(int interface, int protocol, const QString& name, const QString& type, const QString& domain,
                   uint flags);
    void OnItemRemove(int interface, int protocol, const QString& name, const QString& type, const QString& domain,
                      uint flags);

private:
    struct Found {
        int interface;
        int protocol;
        QString name;
        QString type;
        QString domain;
    };
    void ResolveNext();
    void Resolved(const QString& key, quint64 serial, const QDBusMessage& reply);

    QDBusConnection bus_;
    quint16 port_;
    QMap<QString, Game> games_;
    QMap<QString, quint64> wanted_;  // found and not yet resolved: the serial of its finding
    QList<std::pair<QString, Found>> queue_;
    int resolving_ = 0;
    quint64 serial_ = 0;
};
