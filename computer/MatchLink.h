#pragma once
#include "core/ProtocolHandler.h"

#include <QByteArrayView>
#include <QString>

// What a match needs of its connection, whichever carries it: the guest's one socket, or the
// host's share of many.
class MatchLink {
public:
    virtual ~MatchLink() = default;
    // One message as it goes on the wire (protocol::Frame).
    virtual void Send(QByteArrayView message) = 0;
    // Sends what is queued, then closes; nothing more reaches the match after it.
    virtual void Close() = 0;
    // A window asks to wait for a friend, or to meet one by a code: only a public host's
    // connection heeds it, before any match; what the rest of the arrival becomes.
    virtual ProtocolHandler::Next AsksToWait() { return ProtocolHandler::Next::Continue; }
    virtual ProtocolHandler::Next AsksToMeet(const QString& code)
    {
        Q_UNUSED(code);
        return ProtocolHandler::Next::Continue;
    }
};
