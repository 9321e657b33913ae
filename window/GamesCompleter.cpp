#include "window/GamesCompleter.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>

namespace {
constexpr int kAddressRole = Qt::UserRole + 1;
}

GamesCompleter::GamesCompleter(QLineEdit* box) : QCompleter(box), box_(box), games_(new QStandardItemModel(this))
{
    setModel(games_);
    setCaseSensitivity(Qt::CaseInsensitive);
    setFilterMode(Qt::MatchContains);
    setCompletionMode(QCompleter::PopupCompletion);
    popup()->setAccessibleName(QStringLiteral("Игры в локальной сети"));
    box_->setCompleter(this);
    // A completer opens its list only on typing: the Down arrow opens it too.
    box_->installEventFilter(this);
}

void GamesCompleter::SetGames(const QList<std::pair<QString, QString>>& linesAndAddresses)
{
    games_->clear();
    int widest = 0;
    for (const auto& [line, address] : linesAndAddresses) {
        widest = qMax(widest, popup()->fontMetrics().horizontalAdvance(line));
        auto* item = new QStandardItem(line);
        item->setData(address, kAddressRole);
        item->setData(line, Qt::AccessibleTextRole);
        games_->appendRow(item);
    }
    // The list as wide as its longest line, however narrow the box: a line is read whole. The
    // names are cut to fit the screen (Fitted), and so the list does too.
    const QScreen* screen = box_->screen();
    const int most = screen ? screen->availableGeometry().width() : widest;
    popup()->setMinimumWidth(qMin(widest + 2 * popup()->frameWidth() + 24, most));
}

QString GamesCompleter::Fitted(const QString& name) const
{
    const QScreen* screen = box_->screen();
    const int room = screen ? screen->availableGeometry().width() / 2 : 400;
    return popup()->fontMetrics().elidedText(name, Qt::ElideRight, room);
}

QString GamesCompleter::pathFromIndex(const QModelIndex& index) const
{
    return index.data(kAddressRole).toString();
}

bool GamesCompleter::eventFilter(QObject* watched, QEvent* event)
{
    // popup() only for the events that matter: asked while it is made, it would make another.
    if (event->type() == QEvent::Show && watched == popup())
        typed_ = box_->text();
    const bool escape = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (escape && (watched == box_ || watched == popup()) && popup()->isVisible()) {
        // The list's Esc, not the window's: taken before the window's shortcut sees it.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            popup()->hide();
            box_->setText(typed_);
        }
        return true;
    }
    if (watched == box_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down
        && !popup()->isVisible() && games_->rowCount() > 0) {
        setCompletionPrefix(box_->text());
        if (completionCount() == 0)
            setCompletionPrefix(QString());  // the box holds an address typed by hand: every game
        complete();
        return true;
    }
    return QCompleter::eventFilter(watched, event);
}
