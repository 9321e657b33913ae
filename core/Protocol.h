#pragma once
#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringView>

// The game's messages, the one place their commands are spelled. A message is a command of
// three letters followed at once by its payload; on the wire it ends with one NUL byte, its
// characters in Windows-1251 (CodePage.h), one byte each. A command is matched in lower case,
// whatever case it came in; one that is none of these is ignored. ProtocolHandler.h has one
// function a command, which both programs implement.
//
// | command | sent by, when                                 | payload                | the receiver              |
// |---------|-----------------------------------------------|------------------------|---------------------------|
// | HOD     | the player who has just marked a cell         | the cell, 1..9         | marks it for the sender   |
// | txt     | either player, a chat line                    | the line, CR LF breaks | logs it under the sender  |
// | inf     | the guest, once its connection is up          | its nickname           | asks whether to play      |
// | in2     | the host whose player said yes                | its nickname           | plays, holding O first    |
// | noc     | the host whose player said no                 | its nickname           | shows the refusal, "cls"  |
// | cls     | the refused guest                             | none                   | ends the match, closes    |
// | in3     | either player, on every change of its nick    | the new nickname       | shows it as the peer's    |
//
// Meetings through a public host (core/MeetingCode.h), between a window and the host only:
// a window heeds them from the public host, before the join, and never from a peer.
// | wai     | one who waits for a friend, once connected    | none                   | the host gives a code     |
// | cod     | the public host, to the one who waits         | the code, XXXXX-XXXXX  | logs what to give         |
// | mee     | the friend, once connected                    | the code, XXXXX-XXXXX  | the host joins the two    |
// | joi     | the public host, joining the two              | to the one who waits: the friend's address; to the friend: none | as if dialled directly |
// | nom     | the public host, meeting nobody               | why: off, unknown, taken | the window says so      |
// | liv     | the one who waits, every 30 s until joined    | none                   | nothing: keeps NATs open  |
namespace protocol {

// The game's own port: a waiting copy listens on it, a guest connects to it.
inline constexpr int kPort = 2100;

inline constexpr QLatin1String kMove("HOD");  // the one command sent in capitals
inline constexpr QLatin1String kChat("txt");
inline constexpr QLatin1String kIntroduction("inf");
inline constexpr QLatin1String kAcceptance("in2");
inline constexpr QLatin1String kRefusal("noc");
inline constexpr QLatin1String kEndRequest("cls");
inline constexpr QLatin1String kNickChange("in3");
inline constexpr QLatin1String kWaitForFriend("wai");
inline constexpr QLatin1String kMeetingCode("cod");
inline constexpr QLatin1String kMeet("mee");
inline constexpr QLatin1String kJoined("joi");
inline constexpr QLatin1String kNoMeeting("nom");
inline constexpr QLatin1String kStillWaiting("liv");

// A message's text: the command, then its payload.
inline QString Compose(QLatin1String command, QStringView payload = {})
{
    QString text(command);
    text.append(payload);
    return text;
}

// A message as it goes on the wire: the command, the payload in the code page, the
// terminator. A NUL inside the payload (a paste can bring one) would end the message early
// and let the rest pass for a command of its own, so it is sent as '?'.
QByteArray Frame(QLatin1String command, QStringView payload = {});
// A whole message text (command and payload) the same way.
QByteArray Frame(QStringView message);
// A payload as the peer reads it once framed: what the code page lacks as '?', a NUL too.
QString AsReceived(QStringView payload);
// The move message for a cell 1..9, without a detour through text or an allocation: the bytes
// are the program's own, for its whole run.
QByteArrayView FrameMove(int cell);

}  // namespace protocol
