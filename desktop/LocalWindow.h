#pragma once
#include <QString>

// The window of the game on this machine, as the menu's «Играть с компьютером» finds it: by
// its name on the session bus, not by the port, which another program may hold.
enum class LocalWindow {
    Waiting,  // it listens: a guest that connects is asked about
    InMatch,  // it plays a match: it is left alone
    Started,  // there was none: one has been started, and listens soon
    Failed,   // none, and none could be started
    Stranger  // the window's name is held by something that does not answer as the window
};

// Finds the window, or starts one (the game's program beside this one, else on the PATH).
// For a Stranger, `found` says what answered, on one line.
LocalWindow FindOrStartLocalWindow(QString* found);

// Gives (true) or withdraws the leave to ask the router to let guests from the internet in, to
// the window running on this machine; false where none took it.
bool TellLocalWindowInternetLeave(bool leave);
