#pragma once
#include "net/MessageFramer.h"

#include <QLatin1String>
#include <QString>

// The game's messages, the one place their commands are spelled. A message is a command of
// three letters followed at once by its payload; on the wire it ends with one NUL byte
// (FrameMessage), its characters in Windows-1251 (codepage). A command is matched in lower
// case, whatever case it came in; one that is none of these is ignored.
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
namespace protocol {

inline constexpr QLatin1String kMove("HOD");  // the one command sent in capitals
inline constexpr QLatin1String kChat("txt");
inline constexpr QLatin1String kIntroduction("inf");
inline constexpr QLatin1String kAcceptance("in2");
inline constexpr QLatin1String kRefusal("noc");
inline constexpr QLatin1String kEndRequest("cls");
inline constexpr QLatin1String kNickChange("in3");

// A message to send: the command, then its payload.
inline QString Compose(QLatin1String command, const QString& payload = QString())
{
    return QString(command) + payload;
}

// Whether a message read from the stream is this command.
inline bool Is(const Message& message, QLatin1String command)
{
    return message.command.compare(command, Qt::CaseInsensitive) == 0;
}

}  // namespace protocol
