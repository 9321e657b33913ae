#pragma once
#include <QByteArrayView>
#include <QString>

// What one side does with each message the peer sends: one function a command of Protocol.h.
// The window and the computer's match both implement every one, so that a command added here
// and forgotten by either does not build. Each says whether the rest of its arrival is handled
// too: the rest of the arrival waits under the window's accept prompt and is dropped unless the
// answer is yes, and a match that is over hears nothing more.
class ProtocolHandler {
public:
    // Hold: the rest of the arrival is not handed on, and stays for whoever takes the stream
    // over (a public host joining two connections).
    enum class Next { Continue, DropRest, Hold };

    // "HOD": the cell as the peer wrote it (a digit, but any bytes may come).
    virtual Next OnMove(QByteArrayView cell) = 0;
    // "txt": a chat line, line breaks as CR LF.
    virtual Next OnChat(const QString& line) = 0;
    // "noc": the host's player said no; the host's nickname.
    virtual Next OnRefusal(const QString& hostNick) = 0;
    // "cls": the peer asks to end the match; a payload is ignored.
    virtual Next OnEndRequest() = 0;
    // "in3": the peer's new nickname.
    virtual Next OnNickChange(const QString& nick) = 0;
    // "in2": the host's player said yes; the host's nickname.
    virtual Next OnAcceptance(const QString& hostNick) = 0;
    // "inf": a guest introduces itself with its nickname.
    virtual Next OnIntroduction(const QString& guestNick) = 0;
    // "wai": one who waits for a friend asks the public host for a code.
    virtual Next OnWaitForFriend() = 0;
    // "cod": the public host's code, for the one who waits to give its friend.
    virtual Next OnMeetingCode(const QString& code) = 0;
    // "mee": a friend asks to be joined to the one who waits with this code, as typed.
    virtual Next OnMeet(const QString& code) = 0;
    // "joi": the public host has joined the two: to the one who waits, the friend's address as
    // the host saw it; to the friend, nothing.
    virtual Next OnJoined(const QString& friendAddress) = 0;
    // "nom": the public host meets nobody, and says why (core/MeetingCode.h).
    virtual Next OnNoMeeting(const QString& why) = 0;
    // "liv": the one who waits is still there.
    virtual Next OnStillWaiting() = 0;

protected:
    ~ProtocolHandler() = default;
};

// One message, without its terminator, to the handler's function for its command: the first
// three bytes matched in lower case, the rest the payload, read from the code page. An empty
// message, one shorter than a command, and an unknown command are ignored (Continue).
ProtocolHandler::Next DispatchMessage(QByteArrayView message, ProtocolHandler& handler);
