#pragma once
#include <QtGlobal>

// Where a connection of the host stands, in the order a connection goes through them; it
// only ever moves forward, and Dead is its end.
enum class ConnectionPhase : quint8 {
    Header,        // from a balancer: its PROXY header, naming the player, comes first
    Introduction,  // the player's introduction is awaited
    Meeting,       // a window waits here for its friend, who will bring its code
    Relaying,      // joined to its friend's connection: what one sends goes to the other
    Playing,       // the handshake is done: the match reads and answers
    Closing,       // the match is over: what is queued goes out first
    Draining,      // half-closed: read until the peer closes too, or the time is up
    Dead
};

constexpr int kConnectionPhases = int(ConnectionPhase::Dead);  // the phases an open connection may be in

// The phase as a metric's label says it.
constexpr const char* PhaseLabel(ConnectionPhase phase)
{
    constexpr const char* kLabels[] = {"header",  "introduction", "meeting",  "relaying",
                                       "playing", "closing",      "draining", "dead"};
    return kLabels[int(phase)];
}
