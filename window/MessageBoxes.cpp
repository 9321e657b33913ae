#include "window/MessageBoxes.h"
#include "window/KeyboardHolder.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Whether a box opened now could take the keyboard from another application's window. Where
// the desktop cannot be asked, a window that is not active is taken to be left for another.
bool KeyboardIsElsewhere(QWidget* window)
{
    switch (CurrentKeyboardHolder()) {
    case KeyboardHolder::AnotherApplication:
        return true;
    case KeyboardHolder::Unknown:
        return !window->isActiveWindow();
    default:
        return false;
    }
}

// A knock while the user is at another application's window must not take the keyboard from
// it (a Return meant for that one would answer Yes): the box opens once the user comes to the
// game's window, or once no other application has the keyboard, the attention asked for and
// the notification telling of it meanwhile. Until then the event loop runs as it would under
// the box, and the window takes no input, as under the box. A window that goes meanwhile ends
// the wait.
class UntilComeTo : public QObject {
public:
    explicit UntilComeTo(QWidget* window) : window_(window)
    {
        // The server tells no client where the focus went, so where it went is asked again.
        QTimer recheck;
        QObject::connect(&recheck, &QTimer::timeout, &loop_, [this] {
            if (!KeyboardIsElsewhere(window_))
                loop_.quit();
        });
        recheck.start(kRecheckMs);
        qApp->installEventFilter(this);
        loop_.exec();
        qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Hide
                || event->type() == QEvent::Close)
                loop_.quit();
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == window_ && IsInput(event->type());
    }

private:
    static bool IsInput(QEvent::Type t)
    {
        switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }

    static constexpr int kRecheckMs = 250;
    QWidget* window_;
    QEventLoop loop_;
};

void Prepare(QMessageBox& box, QMessageBox::Icon icon, const QString& text)
{
    box.setWindowTitle(QStringLiteral("Вихтоль"));
    box.setIcon(icon);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

}  // namespace

QtMessageBoxes::QtMessageBoxes(QWidget* window) : window_(window)
{
    if (window_)
        window_->installEventFilter(this);
}

bool QtMessageBoxes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowActivate)
        userWasHere_ = true;
    return false;
}

void QtMessageBoxes::Warning(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    Prepare(box, QMessageBox::Warning, text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool QtMessageBoxes::Question(QWidget* parent, const QString& text)
{
    QMessageBox box(parent);
    Prepare(box, QMessageBox::Question, text);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    // A stranger's knock must not take the keyboard from what the user is typing into
    // elsewhere: a Return meant for that would answer Yes. The attention asked for and the
    // notification tell of it; the box takes the keyboard once the user comes to the window.
    // Our own box that closed, or a focus that fell to nothing, leaves nobody to take it from.
    if (userWasHere_ && parent && parent->window() == window_ && window_->isVisible() && !window_->isActiveWindow()
        && KeyboardIsElsewhere(window_))
        UntilComeTo{window_};
    box.exec();
    return box.clickedButton() == yes;
}
