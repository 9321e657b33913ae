// The window's side of the wire: every message leaves through SendData, and the arrival
// handler frames what comes in and routes each message by its command, the handshake included.
#include "log/Clock.h"
#include "app/Attention.h"
#include "app/MessageBoxes.h"
#include "app/frmMain.h"
#include "net/StreamSocket.h"
#include "net/Protocol.h"

void frmMain::SendData(const QString& text)
{
    Sock->SendData(FrameMessage(text));
}

void frmMain::Sock_DataArrival()
{
    if (unloaded_)
        return;
    // Each run works on the messages of its own arrival; a box opened below lets later
    // arrivals run this handler again meanwhile.
    const QStringList pieces = framer_.Feed(Sock->GetData());
    for (const QString& piece : pieces) {
        const std::optional<Message> message = ReadMessage(piece);
        if (!message)
            continue;
        if (!Dispatch(*message))
            return;
    }
}

bool frmMain::Dispatch(const Message& m)
{
    const QString& payload = m.payload;
    if (protocol::Is(m, protocol::kMove)) {
        OpponentMove(payload);
    } else if (protocol::Is(m, protocol::kChat)) {
        ChatEntry(lblNick2->text(), payload);
        attention_->Ask();
    } else if (protocol::Is(m, protocol::kRefusal)) {
        lblInfo->setText(QStringLiteral("Отказ пользователя...."));
        SendData(protocol::Compose(protocol::kEndRequest));
        if (!showingRefusal_) {
            showingRefusal_ = true;
            boxes_->Warning(this, QStringLiteral("Пользователь ") + payload + QStringLiteral(" отказался."));
            showingRefusal_ = false;
            if (unloaded_)
                return false;
        }
        AddLog(QStringLiteral("Пользователь ") + payload + QStringLiteral(" отказался..."));
    } else if (protocol::Is(m, protocol::kEndRequest)) {
        cmdStop_Click();
    } else if (protocol::Is(m, protocol::kNickChange)) {
        lblNick2->setText(payload);
    } else if (protocol::Is(m, protocol::kAcceptance)) {
        lblNick2->setText(payload);
        lblInfo->setText(QStringLiteral("Пользователь согласился."));
        AddLog(QStringLiteral("Вы играете с ") + payload + QStringLiteral(" ..."));
        MatchStart = Now();
        PlaysX = true;
        NewGame();
    } else if (protocol::Is(m, protocol::kIntroduction)) {
        return AskWhetherToPlay(payload);
    }
    return !unloaded_;
}

bool frmMain::AskWhetherToPlay(const QString& guestNick)
{
    // The prompt keeps the event loop running: a second introduction meanwhile is not asked
    // again, and ends its own arrival.
    if (Asking)
        return false;
    Asking = true;
    const QString address = Sock->RemoteHostIP();
    attention_->Knock(guestNick);
    const bool yes = boxes_->Question(this,
                                      QStringLiteral("С вами хочет порубиться ") + guestNick + QStringLiteral(" (")
                                          + address + QStringLiteral("). Принять соединение ???"));
    if (unloaded_)
        return false;  // the program is ending: the box was closed by that, not answered
    if (!yes) {
        Asking = false;
        SendData(protocol::Compose(protocol::kRefusal, txtNick->text()));
        AddLog(QStringLiteral("Вы отказались..."));
        return false;
    }
    MatchStart = Now();
    Asking = false;
    lblInfo->setText(QStringLiteral("Играем !!!"));
    AddLog(QStringLiteral("Вы играете с ") + guestNick + QStringLiteral(" ..."));
    PlaysX = false;
    NewGame();
    lblNick2->setText(guestNick);
    SendData(protocol::Compose(protocol::kAcceptance, txtNick->text()));
    return !unloaded_;
}
