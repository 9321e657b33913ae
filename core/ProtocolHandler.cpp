#include "core/ProtocolHandler.h"
#include "core/CodePage.h"
#include "core/Protocol.h"

namespace {

constexpr char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// A command as one number, in lower case, so that matching is one comparison.
constexpr quint32 Key(char a, char b, char c)
{
    return quint32(uchar(Lower(a))) << 16 | quint32(uchar(Lower(b))) << 8 | uchar(Lower(c));
}

constexpr quint32 Key(QLatin1String command)
{
    return Key(command.data()[0], command.data()[1], command.data()[2]);
}

}  // namespace

ProtocolHandler::Next DispatchMessage(QByteArrayView message, ProtocolHandler& handler)
{
    if (message.size() < 3)
        return ProtocolHandler::Next::Continue;
    const QByteArrayView payload = message.sliced(3);
    switch (Key(message[0], message[1], message[2])) {
    case Key(protocol::kMove):
        return handler.OnMove(payload);
    case Key(protocol::kChat):
        return handler.OnChat(codepage::Decode(payload));
    case Key(protocol::kRefusal):
        return handler.OnRefusal(codepage::Decode(payload));
    case Key(protocol::kEndRequest):
        return handler.OnEndRequest();
    case Key(protocol::kNickChange):
        return handler.OnNickChange(codepage::Decode(payload));
    case Key(protocol::kAcceptance):
        return handler.OnAcceptance(codepage::Decode(payload));
    case Key(protocol::kIntroduction):
        return handler.OnIntroduction(codepage::Decode(payload));
    case Key(protocol::kWaitForFriend):
        return handler.OnWaitForFriend();
    case Key(protocol::kMeetingCode):
        return handler.OnMeetingCode(codepage::Decode(payload));
    case Key(protocol::kMeet):
        return handler.OnMeet(codepage::Decode(payload));
    case Key(protocol::kJoined):
        return handler.OnJoined(codepage::Decode(payload));
    case Key(protocol::kNoMeeting):
        return handler.OnNoMeeting(codepage::Decode(payload));
    case Key(protocol::kStillWaiting):
        return handler.OnStillWaiting();
    default:
        return ProtocolHandler::Next::Continue;
    }
}
