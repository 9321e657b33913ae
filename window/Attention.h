#pragma once
#include <QString>

class QWidget;

// What happens while the player looks elsewhere is noticed: the window asks for attention (on
// X11 the window manager's demands-attention state, a flashing task-bar entry) and never takes
// the focus. A guest knocking is also a desktop notification, where the desktop has the service.
class Attention {
public:
    // `notify`: knocks go to the desktop's notification service too.
    Attention(QWidget* window, bool notify) : window_(window), notify_(notify) {}

    // The peer moved or wrote.
    void Ask();
    // A guest asks to play.
    void Knock(const QString& guestNick);

    // The notification's body: notification servers read markup in it, so the nickname is
    // escaped, and cut to kNotifiedNick characters.
    static constexpr int kNotifiedNick = 64;
    static QString KnockBody(const QString& guestNick);

private:
    QWidget* window_;
    bool notify_;
};
