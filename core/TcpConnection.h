#pragma once

// How every connection of the game is set up, the window's and the computer's alike: no
// delay for small messages, and a peer whose machine vanished (its network gone, no close
// sent) reported as an error within about a minute and a half, whether the link was idle or
// something sent was waiting for its acknowledgement. Set on a listening socket, it holds for
// every connection accepted from it.
void TuneTcpConnection(int fd);

// How a connection of the game ends from our side: what is queued is sent, then the sending
// half is closed, and the closer reads (and drops) what still comes until the peer closes too,
// or for kFlushTimeoutMs at most. Closing at once with unread data would reset the connection
// and could destroy what the peer has not read yet.
inline constexpr int kFlushTimeoutMs = 3000;
void HalfClose(int fd);
