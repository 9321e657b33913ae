#pragma once
#include <QObject>
#include <functional>

// The window's name on the session bus while it runs, so that the desktop's other ways into
// the game (the menu's «Играть с компьютером») find this window rather than a port that some
// other program may hold.
class DesktopService : public QObject {
    Q_OBJECT
public:
    // `listening`: whether the window waits for a challenger now; `letInFromInternet`: gives or
    // withdraws the leave to ask the router to let guests from the internet in.
    DesktopService(std::function<bool()> listening, std::function<void(bool)> letInFromInternet, QObject* parent);
    // The name goes with the window, also where the program goes on.
    ~DesktopService() override;
    // Takes the name, without waiting for the bus: off the start-up path.
    void Register();

public slots:
    // Whether the window waits for a challenger: a guest that connects now is asked about.
    Q_SCRIPTABLE bool Listening() const;
    // The menu's «Ждать соперника из интернета» (true) and its undoing (false).
    Q_SCRIPTABLE void GiveInternetLeave(bool leave);

private:
    std::function<bool()> listening_;
    std::function<void(bool)> letInFromInternet_;
    bool registered_ = false;
};
