#pragma once

// How every connection of the game is set up, the window's and the computer's alike: no
// delay for small messages, and a peer whose machine vanished (its network gone, no close
// sent) reported as an error within about a minute and a half, whether the link was idle or
// something sent was waiting for its acknowledgement.
void TuneTcpConnection(int fd);
