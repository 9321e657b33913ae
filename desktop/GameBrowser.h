#pragma once
#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>

// The games announced on the local network (_vihtol._tcp on the game's port), found through
// the system's Avahi daemon over D-Bus, each resolved to its address. The program's own
// announcement is left out. Every call is asynchronous; without a daemon, nothing is found.
class GameBrowser : public QObject {
    Q_OBJECT
public:
    struct Game {
        QString nick;
        QString level;  // a computer's, from its TXT record; empty for a person
        QString address;
    };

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
    QDBusConnection bus_;
    quint16 port_;
    QMap<QString, Game> games_;
};
