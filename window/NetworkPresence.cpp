#include "window/NetworkPresence.h"
#include "window/GamesCompleter.h"
#include "desktop/DnsSdNames.h"
#include "desktop/GameAnnouncement.h"
#include "desktop/GameBrowser.h"

#include <QLineEdit>

NetworkPresence::NetworkPresence(int port, QLineEdit* addressBox, QObject* parent)
    : QObject(parent),
      port_(port),
      completer_(new GamesCompleter(addressBox))
{
    rename_.setSingleShot(true);
    rename_.setInterval(kRenamePauseMs);
    connect(&rename_, &QTimer::timeout, this, [this] {
        if (listening_ && announcement_)
            announcement_->Announce(nick_);
    });
    QTimer::singleShot(kStartDelayMs, this, &NetworkPresence::Begin);
}

void NetworkPresence::Begin()
{
    announcement_ = new GameAnnouncement(quint16(port_), QStringLiteral("vihtol"), this);
    browser_ = new GameBrowser(quint16(port_), this);
    connect(browser_, &GameBrowser::Changed, this, &NetworkPresence::ShowGames);
    browser_->Start();
    if (listening_)
        announcement_->Announce(nick_);
}

void NetworkPresence::Listening(const QString& nick)
{
    listening_ = true;
    nick_ = nick;
    rename_.stop();
    if (announcement_)
        announcement_->Announce(nick);
}

void NetworkPresence::Busy()
{
    listening_ = false;
    rename_.stop();
    if (announcement_)
        announcement_->Withdraw();
}

void NetworkPresence::NickChanged(const QString& nick)
{
    nick_ = nick;
    if (listening_)
        rename_.start();
}

void NetworkPresence::ShowGames()
{
    QList<std::pair<QString, QString>> lines;
    for (const GameBrowser::Game& g : browser_->Games())
        lines.append({dnssd::GameLine(g.nick, g.level, g.address), g.address});
    completer_->SetGames(lines);
}
