// The window's side of the wire: every message leaves through SendData, and the arrival
// handler hands each message to its command's handler, the handshake included.
#include "core/CodePage.h"
#include "core/LogTexts.h"
#include "core/StreamSocket.h"
#include "window/Attention.h"
#include "window/MessageBoxes.h"
#include "window/frmMain.h"

void frmMain::SendData(const QString& text)
{
    Sock->SendData(protocol::Frame(text));
}

void frmMain::Sock_DataArrival()
{
    if (unloaded_)
        return;
    // Each run works on the messages of its own arrival; a box opened by a handler lets later
    // arrivals run this handler again meanwhile.
    MessageReader::Arrival arrival = reader_.Feed(Sock->GetData());
    arrival.Dispatch(*this);
}

ProtocolHandler::Next frmMain::OnMove(QByteArrayView cell)
{
    OpponentMove(codepage::Decode(cell));
    return GoOn();
}

ProtocolHandler::Next frmMain::OnChat(const QString& line)
{
    ChatEntry(lblNick2->text(), line);
    attention_->Ask();
    return GoOn();
}

ProtocolHandler::Next frmMain::OnRefusal(const QString& hostNick)
{
    lblInfo->setText(QStringLiteral("Отказ пользователя...."));
    SendData(protocol::Compose(protocol::kEndRequest));
    if (!showingRefusal_) {
        showingRefusal_ = true;
        boxes_->Warning(this, QStringLiteral("Пользователь ") + hostNick + QStringLiteral(" отказался."));
        showingRefusal_ = false;
        if (unloaded_)
            return Next::DropRest;
    }
    AddLog(QStringLiteral("Пользователь ") + hostNick + QStringLiteral(" отказался..."));
    return GoOn();
}

ProtocolHandler::Next frmMain::OnEndRequest()
{
    cmdStop_Click();
    return GoOn();
}

ProtocolHandler::Next frmMain::OnNickChange(const QString& nick)
{
    lblNick2->setText(nick);
    return GoOn();
}

ProtocolHandler::Next frmMain::OnAcceptance(const QString& hostNick)
{
    lblNick2->setText(hostNick);
    lblInfo->setText(QStringLiteral("Пользователь согласился."));
    AddLog(QStringLiteral("Вы играете с ") + hostNick + QStringLiteral(" ..."));
    MatchStart = TimeOfDay();
    PlaysX = true;
    NewGame();
    return GoOn();
}

ProtocolHandler::Next frmMain::OnIntroduction(const QString& guestNick)
{
    // The prompt keeps the event loop running: a second introduction meanwhile is not asked
    // again, and ends its own arrival.
    if (Asking)
        return Next::DropRest;
    Asking = true;
    const QString address = GuestAddress();
    const quint64 askedAbout = Sock->Generation();
    attention_->Knock(guestNick);
    const bool yes = boxes_->Question(this, AcceptPrompt(guestNick, address));
    if (unloaded_)
        return Next::DropRest;  // the program is ending: the box was closed by that, not answered
    if (Sock->Generation() != askedAbout && Sock->State() != StreamSocket::sckListening) {
        // The guest asked about has gone, and another connection stands in its place: the
        // answer is not that one's. It is closed, so that its guest sees the close and may
        // knock again, and is asked about then.
        Asking = false;
        EndMatch();
        return Next::DropRest;
    }
    if (!yes) {
        Asking = false;
        SendData(protocol::Compose(protocol::kRefusal, txtNick->text()));
        AddLog(QStringLiteral("Вы отказались..."));
        return Next::DropRest;
    }
    MatchStart = TimeOfDay();
    Asking = false;
    lblInfo->setText(QStringLiteral("Играем !!!"));
    AddLog(QStringLiteral("Вы играете с ") + guestNick + QStringLiteral(" ..."));
    PlaysX = false;
    NewGame();
    lblNick2->setText(guestNick);
    SendData(protocol::Compose(protocol::kAcceptance, txtNick->text()));
    return GoOn();
}
