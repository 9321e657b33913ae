#pragma once
#include <QObject>
#include <QString>
#include <functional>

class InternetOpening;

// The user's leave to ask the home router to let guests from the internet in: given or
// withdrawn by the menu's actions, kept in the settings for the router it was given for, so
// that the next start asks again, and the opening of the router's port that it allows. The
// router is asked only while the window listens on the port, and its mapping kept while the
// window listens or plays a match begun from listening: otherwise whatever holds the port
// would be opened to the internet.
class InternetLeave : public QObject {
public:
    // `log`: where what the user should know goes, as log entries.
    InternetLeave(uint16_t port, std::function<void(const QString&)> log, QObject* parent);
    ~InternetLeave() override;

    // Every EndMatch: whether the window listens on the port again. Asks the router where a
    // leave is given and nothing is asked yet; removes its mapping where another program took
    // the port during the match.
    void Listened(bool listening);
    // The listener closed for a match: connecting out or accepting.
    void Busy();
    // Start-up, after its EndMatch: asks the router where the leave is given, or says why not.
    void Start();
    // The menu's word, while the window runs: a new leave is for the router of this network.
    void Give(bool leave);
    // Shut-down: removes the mapping, waiting at most a second for the router.
    void Stop();

    // The leave as the settings keep it: empty for none, else the router it is for.
    static QString Stored();
    // Keeps the leave given or withdrawn; a withdrawal where none was given writes nothing.
    static void Store(bool leave);

private:
    static void StoreRouter(const QString& router);
    // Asks the router now, for the leave kept.
    void Ask();

    uint16_t port_;
    std::function<void(const QString&)> log_;
    InternetOpening* opening_ = nullptr;
    bool started_ = false;
    bool listening_ = false;  // the window listens on the port now
    bool ours_ = false;       // it listens, or plays a match begun from listening
};
