#pragma once
#include <QString>

// What the window says of a meeting through a public host: its log entries and its status lines.
namespace meetingtexts {

// lblInfo while the one who waits is connected to the public host and nobody has joined yet.
QString WaitingStatus();
// lblInfo while the friend's code is with the public host.
QString SeekingStatus();
// The code to give the friend, ready to copy on a line of its own: CODE@server.
QString CodeToGive(const QString& code, const QString& server);
// The public host holds no meetings: it said so, or said nothing in time (an old one).
QString NoMeetings(const QString& server);
// No one waits with that code: never given, mistyped, or its waiting has ended.
QString UnknownCode();
// The code has met its friend already.
QString TakenCode();
// The public host closed the waiting connection.
QString WaitingClosed();
// The network broke the waiting connection (after the socket's own entry).
QString WaitingBroken();

}  // namespace meetingtexts
