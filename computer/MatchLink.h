#pragma once
#include <QByteArrayView>

// What a match needs of its connection, whichever carries it: the guest's one socket, or the
// host's share of many.
class MatchLink {
public:
    virtual ~MatchLink() = default;
    // One message as it goes on the wire (protocol::Frame).
    virtual void Send(QByteArrayView message) = 0;
    // Sends what is queued, then closes; nothing more reaches the match after it.
    virtual void Close() = 0;
};
