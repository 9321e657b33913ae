#pragma once
#include <vector>

// What a service manager (systemd) hands the program and wants to hear, by its two documented
// environment protocols, without a library: the listening sockets it opened (LISTEN_FDS), the
// state it is told (NOTIFY_SOCKET), and whether standard output is the journal (JOURNAL_STREAM).

// The sockets handed to this process, from descriptor 3 on; empty when none were. Read once:
// the variables are removed so that no child takes them for its own.
std::vector<int> HandedSockets();

// Tells the service manager, if one waits to hear, e.g. "READY=1" or "STOPPING=1".
void NotifyServiceManager(const char* state);

// True when `fd` is the stream the journal reads: lines then carry a priority and no time stamp.
bool WritesToJournal(int fd);
