// The socket's life: connecting out, accepting, errors, and EndMatch, the one way out of
// every match and the one way into listening.
#include "core/Clock.h"
#include "window/MeetingTexts.h"
#include "window/MessageBoxes.h"
#include "window/InternetLeave.h"
#include "window/NetworkPresence.h"
#include "window/frmMain.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/LogTexts.h"
#include "core/StreamSocket.h"
#include "core/Protocol.h"

void frmMain::CloseSock()
{
    Sock->Close();
    reader_.Reset();
    StopMeeting();
    joinedAddress_.clear();
}

void frmMain::cmdConnect_Click()
{
    AddLog(QStringLiteral("Соединение с ") + txtIp->text() + QStringLiteral("..."));
    lblInfo->setText(QStringLiteral("Соединяю..."));
    CloseSock();
    if (presence_)
        presence_->Busy();
    if (internet_)
        internet_->Busy();
    dialled_ = ReadDialTarget(txtIp->text());
    Sock->SetLocalPort(0);
    Sock->Connect(dialled_.host, port_);
}

void frmMain::TellTurnedAway()
{
    if (const int n = dials_.TakeTurnedAway(sinceStart_.elapsed()); n > 0)
        AddLog(QStringLiteral("Отклонено слишком частых соединений: %1").arg(n));
    if (dials_.Untold() && !turnedAway_.isActive())
        turnedAway_.start(int(qMax<qint64>(0, dials_.NextReportAt() - sinceStart_.elapsed())));
}

void frmMain::Sock_Connect()
{
    if (unloaded_)
        return;
    if (dialled_.kind == DialTarget::Kind::Direct) {
        SendData(protocol::Compose(protocol::kIntroduction, txtNick->text()));
        lblInfo->setText(QStringLiteral("Соединен. Ответ пользователя..."));
    } else {
        StartMeeting();
    }
    AddLog(QStringLiteral("Соединено..."));
    cmdStop->setEnabled(true);
    cmdConnect->setEnabled(false);
    txtIp->setEnabled(false);
}

void frmMain::Sock_ConnectionRequest(qint32 requestID)
{
    if (unloaded_)
        return;  // the window has gone: nobody is asked, nothing is accepted
    if (!dials_.Admit(Sock->RequestAddress(requestID), sinceStart_.elapsed())) {
        // Faster than a person dials: turned away at the door, the listener kept, nothing
        // logged or announced for it.
        Sock->Refuse(requestID);
        TellTurnedAway();
        return;
    }
    CloseSock();
    if (presence_)
        presence_->Busy();
    if (internet_)
        internet_->Busy();
    Sock->Accept(requestID);
    AddLog(QStringLiteral("Входящее от ") + Sock->RemoteHostIP() + QStringLiteral("..."));
    cmdStop->setEnabled(true);
    cmdConnect->setEnabled(false);
    txtIp->setEnabled(false);
}

void frmMain::Sock_Error(const QString& Description)
{
    if (unloaded_)
        return;
    AddLog(Description + QStringLiteral("..."));
    if (meeting_ == Meeting::Waiting)
        AddLog(meetingtexts::WaitingBroken());
    // The waiting is over with the connection: no keep-alive or time-out under the box.
    StopMeeting();
    boxes_->Warning(this, Description + QStringLiteral("."));
    if (unloaded_)
        return;  // shut-down ran under the box and has ended the match already
    EndMatch();
}

void frmMain::Sock_Close()
{
    if (meeting_ == Meeting::Waiting && !unloaded_)
        AddLog(meetingtexts::WaitingClosed());
    EndMatch();
}

void frmMain::cmdStop_Click()
{
    EndMatch();
}

void frmMain::EndMatch()
{
    if (GameCount != 0) {
        MatchStatistics s;
        s.localNick = lblNick1->text();
        s.opponentNick = lblNick2->text();
        s.elapsedSeconds = ElapsedSeconds(MatchStart, TimeOfDay());
        s.gameCount = GameCount;
        s.draws = Draws;
        s.localScore = lblC1->text();
        s.opponentScore = lblC2->text();
        txtLog->Append(StatisticsBlock(s));
    }
    AddLog(QStringLiteral("Ожидание соединения..."));
    CloseSock();
    Sock->SetLocalPort(port_);
    Sock->Listen();
    const bool listening = Sock->State() == StreamSocket::sckListening;
    if (presence_ && !unloaded_ && listening)
        presence_->Listening(txtNick->text());
    if (internet_ && !unloaded_)
        internet_->Listened(listening);
    ResetGame();
}

void frmMain::ResetGame()
{
    GameCount = 0;
    Draws = 0;
    lblNick1->setText(txtNick->text());
    lblNick2->setText(QStringLiteral("Игрок 2"));
    lblC1->setText(QStringLiteral("0"));
    lblC2->setText(QStringLiteral("0"));
    lblType->setText(QStringLiteral("Ждем-с соединения..."));
    lblInfo->setText(QStringLiteral("Начните новую игру..."));
    txtIn->clear();
    cmdSend->setEnabled(false);
    cmdStop->setEnabled(false);
    cmdConnect->setEnabled(true);
    txtIp->setEnabled(true);
    for (int n = 1; n <= 9; ++n)
        cmdC[n]->setText(QString());
    CanMove = false;
}
