#pragma once
#include <QCompleter>

class QLineEdit;
class QStandardItemModel;

// The games found on the local network, offered in the address box: the Down arrow opens the
// list, typing filters it, and choosing a line puts only its address into the box. Nothing
// connects by itself. Esc closes the list, the box holding again what was typed, and only the
// next Esc is the window's.
class GamesCompleter : public QCompleter {
    Q_OBJECT
public:
    explicit GamesCompleter(QLineEdit* box);

    // A game's name cut, "…" for the rest, so that its line fits the screen with its address.
    QString Fitted(const QString& name) const;
    // One line per game, «Петя — 192.168.1.5», with the address it stands for.
    void SetGames(const QList<std::pair<QString, QString>>& linesAndAddresses);

    QString pathFromIndex(const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* box_;
    QStandardItemModel* games_;
    QString typed_;  // the box's text when the list opened: moving in the list shows addresses
};
