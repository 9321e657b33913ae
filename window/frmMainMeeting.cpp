// Meeting a friend through a public host by a code: both windows dial out to it, the one who
// waits is given a code, the friend's code joins the two, and from the join on the two windows
// speak as if one had dialled the other.
#include "core/MeetingCode.h"
#include "core/Protocol.h"
#include "core/StreamSocket.h"
#include "window/MeetingTexts.h"
#include "window/frmMain.h"

namespace {

// An old public host knows neither introduction and closes a connection that has not said
// «inf» after 30 s, taking its source for a silent stranger; the window gives up well before.
constexpr int kAnswerMs = 10000;

}  // namespace

// On the connection made: the introduction as one who waits or as the friend, instead of «inf».
void frmMain::StartMeeting()
{
    codeGiven_ = false;
    if (dialled_.kind == DialTarget::Kind::Wait) {
        meeting_ = Meeting::Waiting;
        SendData(protocol::Compose(protocol::kWaitForFriend));
        lblInfo->setText(meetingtexts::WaitingStatus());
        stillWaiting_.start();
    } else {
        meeting_ = Meeting::Seeking;
        // In its written form, whatever the case or separators typed: a balancer in front of
        // several public hosts finds the code's host by these bytes at their fixed place.
        const std::optional<quint64> code = meeting::ReadCode(dialled_.code);
        SendData(protocol::Compose(protocol::kMeet, code ? meeting::CodeText(*code) : dialled_.code));
        lblInfo->setText(meetingtexts::SeekingStatus());
    }
    meetingAnswer_.start(kAnswerMs);
}

void frmMain::StopMeeting()
{
    meeting_ = Meeting::None;
    meetingAnswer_.stop();
    stillWaiting_.stop();
}

void frmMain::MeetingUnanswered()
{
    if (unloaded_ || meeting_ == Meeting::None)
        return;
    AddLog(meetingtexts::NoMeetings(dialled_.host));
    EndMatch();
}

QString frmMain::GuestAddress() const
{
    return joinedAddress_.isEmpty() ? Sock->RemoteHostIP() : joinedAddress_;
}

ProtocolHandler::Next frmMain::OnMeetingCode(const QString& code)
{
    if (meeting_ != Meeting::Waiting || codeGiven_)
        return GoOn();
    codeGiven_ = true;
    meetingAnswer_.stop();  // the code holds as long as the waiting does
    AddLog(meetingtexts::CodeToGive(code, dialled_.host));
    return GoOn();
}

ProtocolHandler::Next frmMain::OnJoined(const QString& friendAddress)
{
    if (meeting_ == Meeting::None)
        return GoOn();
    const Meeting was = meeting_;
    StopMeeting();
    txtIn_Change();  // a line already typed can go now: a peer is there
    if (was == Meeting::Waiting) {
        // As a window that has accepted a connection request: the friend introduces itself next.
        joinedAddress_ = friendAddress;
        lblInfo->setText(QStringLiteral("Начните новую игру..."));
        AddLog(QStringLiteral("Входящее от ") + friendAddress + QStringLiteral("..."));
    } else {
        // Only now: an old public host would answer «inf» with a match against the computer.
        SendData(protocol::Compose(protocol::kIntroduction, txtNick->text()));
        lblInfo->setText(QStringLiteral("Соединен. Ответ пользователя..."));
    }
    return GoOn();
}

ProtocolHandler::Next frmMain::OnNoMeeting(const QString& why)
{
    if (meeting_ == Meeting::None)
        return GoOn();
    if (why == meeting::kOff)
        AddLog(meetingtexts::NoMeetings(dialled_.host));
    else if (why == meeting::kTaken)
        AddLog(meetingtexts::TakenCode());
    else  // "unknown", and a reason of a newer host, which met nobody all the same
        AddLog(meetingtexts::UnknownCode());
    EndMatch();
    return Next::DropRest;  // the public host has nothing more to say, and nobody else is there
}
