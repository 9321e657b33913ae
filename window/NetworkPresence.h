#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class GameAnnouncement;
class GameBrowser;
class GamesCompleter;
class QLineEdit;

// The window on the local network: announced while it listens, under its nickname, renamed
// once typing in the nickname pauses, each change at most once a second; and the games it
// finds offered in its address box. The D-Bus work starts after start-up, off its path.
class NetworkPresence : public QObject {
    Q_OBJECT
public:
    static constexpr int kRenamePauseMs = 1000;
    // The announcement changes at most this often, whatever comes and goes: the daemon probes
    // for the name before each announcing, so that each change hides the game for a moment.
    static constexpr int kChangeIntervalMs = 1000;
    // The list of games is made anew at most this often, however many come and go.
    static constexpr int kShowIntervalMs = 100;
    // The buses are joined this long after start-up: joining blocks, and the window is up first.
    static constexpr int kStartDelayMs = 300;

    NetworkPresence(int port, QLineEdit* addressBox, QObject* parent);

    // The window listens again, or no longer does.
    void Listening(const QString& nick);
    void Busy();
    // The nickname changed (one keystroke).
    void NickChanged(const QString& nick);

private:
    void Begin();
    void ShowGames();
    // What the announcement should be now goes out, at once or when the interval is up.
    void Change();
    void Apply();

    int port_;
    GamesCompleter* completer_;
    GameAnnouncement* announcement_ = nullptr;
    GameBrowser* browser_ = nullptr;
    QTimer rename_;
    QTimer change_;
    QTimer show_;
    QElapsedTimer sinceChange_;
    bool listening_ = false;
    bool announced_ = false;  // as last told to the daemon
    QString nick_;
    QString announcedNick_;
};
