#pragma once
#include <string>
#include <string_view>
#include <vector>

// What a service manager (systemd) hands the program and wants to hear, by its two documented
// environment protocols, without a library: the listening sockets it opened (LISTEN_FDS), the
// state it is told (NOTIFY_SOCKET), and whether standard output is the journal (JOURNAL_STREAM).

// The sockets handed to this process, from descriptor 3 on, that are the game's: those named
// as the game's in LISTEN_FDNAMES (or all, where it names none). The others are closed, their
// names in `others`: a socket meant for something else is never answered with a game. Read
// once: the variables are removed so that no child takes them for its own.
// Those named "metrics" go into `metrics`, where given.
std::vector<int> HandedSockets(std::vector<std::string>* others = nullptr, std::vector<int>* metrics = nullptr);

// Whether a socket handed in under `name` is the game's: the packaged unit's own name, the
// name of a socket given none ("unknown"), and "game". Not, for instance, "metrics".
bool IsGameSocketName(std::string_view name);

// Tells the service manager, if one waits to hear, e.g. "READY=1" or "STOPPING=1".
void NotifyServiceManager(const char* state);
