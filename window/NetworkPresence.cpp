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
    connect(&rename_, &QTimer::timeout, this, &NetworkPresence::Change);
    change_.setSingleShot(true);
    connect(&change_, &QTimer::timeout, this, &NetworkPresence::Apply);
    show_.setSingleShot(true);
    show_.setInterval(kShowIntervalMs);
    connect(&show_, &QTimer::timeout, this, &NetworkPresence::ShowGames);
    QTimer::singleShot(kStartDelayMs, this, &NetworkPresence::Begin);
}

void NetworkPresence::Begin()
{
    announcement_ = new GameAnnouncement(quint16(port_), QStringLiteral("vihtol"), this);
    browser_ = new GameBrowser(quint16(port_), this);
    // One rebuild for every change of a tenth of a second: many games may come and go at once.
    connect(browser_, &GameBrowser::Changed, this, [this] {
        if (!show_.isActive())
            show_.start();
    });
    browser_->Start();
    Apply();
}

void NetworkPresence::Listening(const QString& nick)
{
    listening_ = true;
    nick_ = nick;
    rename_.stop();
    Change();
}

void NetworkPresence::Busy()
{
    listening_ = false;
    rename_.stop();
    Change();
}

void NetworkPresence::NickChanged(const QString& nick)
{
    nick_ = nick;
    if (listening_)
        rename_.start();
}

void NetworkPresence::Change()
{
    if (change_.isActive())
        return;  // the change due then takes whatever is wanted by that time
    const qint64 since = sinceChange_.isValid() ? sinceChange_.elapsed() : kChangeIntervalMs;
    if (since >= kChangeIntervalMs)
        Apply();
    else
        change_.start(int(kChangeIntervalMs - since));
}

void NetworkPresence::Apply()
{
    if (!announcement_)
        return;  // Begin applies it
    if (listening_ == announced_ && (!listening_ || nick_ == announcedNick_))
        return;  // a knock came and went meanwhile: nothing to change
    sinceChange_.start();
    announced_ = listening_;
    announcedNick_ = nick_;
    if (listening_)
        announcement_->Announce(nick_);
    else
        announcement_->Withdraw();
}

void NetworkPresence::ShowGames()
{
    QList<std::pair<QString, QString>> lines;
    for (const GameBrowser::Game& g : browser_->Games())
        lines.append({dnssd::GameLine(completer_->Fitted(dnssd::ShownName(g.nick)), g.level, g.address), g.address});
    completer_->SetGames(lines);
}
