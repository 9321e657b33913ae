#pragma once
#include <QObject>
#include <QString>
#include <functional>

class RouterOpening;

// The user's leave to ask the home router to let guests from the internet in: given or
// withdrawn by the menu's actions, kept in the settings for the router it was given for, so
// that the next start asks again, and the opening of the router's port that it allows.
class InternetLeave : public QObject {
public:
    // `log`: where what the user should know goes, as log entries.
    InternetLeave(uint16_t port, std::function<void(const QString&)> log, QObject* parent);
    ~InternetLeave() override;

    // Start-up: asks the router where the leave is given and the window holds the port
    // (otherwise whatever holds the port would be opened to the internet).
    void Start(bool holdsPort);
    // The menu's word, while the window runs: a new leave is for the router of this network.
    void Give(bool leave, bool holdsPort);
    // Shut-down: removes the mapping, waiting at most a second for the router.
    void Stop();

    // The leave as the settings keep it: empty for none, else the router it is for.
    static QString Stored();
    static void Store(bool leave);

private:
    static void StoreRouter(const QString& router);

    uint16_t port_;
    std::function<void(const QString&)> log_;
    RouterOpening* opening_ = nullptr;
};
