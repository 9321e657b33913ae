#pragma once
#include <QObject>
#include <QString>

class QWidget;

// The window's modal boxes, titled "Вихтоль"; tests answer them with boxes of their own.
// Texts are shown as plain text: they can hold what a peer sent.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // The warning icon and an OK button.
    virtual void Warning(QWidget* parent, const QString& text) = 0;
    // The question icon and the buttons Да and Нет; true for Да.
    virtual bool Question(QWidget* parent, const QString& text) = 0;
};

// `window`: the window whose user may be elsewhere. Once the user has been at it, a question
// waits while another application's window has the keyboard, until the user comes back (a
// stranger's knock must not take the keyboard from what the user types into there). A window
// that was never active, a focus on nothing and our own box just closed do not make it wait.
class QtMessageBoxes : public QObject, public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* window = nullptr);
    void Warning(QWidget* parent, const QString& text) override;
    bool Question(QWidget* parent, const QString& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool userWasHere_ = false;
};
