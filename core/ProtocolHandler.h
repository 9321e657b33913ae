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
    enum class Next { Continue, DropRest };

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

protected:
    ~ProtocolHandler() = default;
};

// One message, without its terminator, to the handler's function for its command: the first
// three bytes matched in lower case, the rest the payload, read from the code page. An empty
// message, one shorter than a command, and an unknown command are ignored (Continue).
ProtocolHandler::Next DispatchMessage(QByteArrayView message, ProtocolHandler& handler);
