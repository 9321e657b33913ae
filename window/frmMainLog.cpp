// Event log, chat and nickname.
#include "core/Clock.h"
#include "window/NetworkPresence.h"
#include "window/frmMain.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/LogTexts.h"
#include "core/StreamSocket.h"
#include "core/Protocol.h"

#include <QTextCursor>

void frmMain::AddLog(const QString& text)
{
    txtLog->Append(EventEntry(TimeOfDay(), text));
}

void frmMain::ChatEntry(const QString& nick, const QString& text)
{
    txtLog->Append(ChatEntryText(nick, TimeOfDay(), text));
}

void frmMain::cmdClear_Click()
{
    txtLog->SetText(QString());
}

// Keeps the end of the log in view, with nothing selected.
void frmMain::txtLog_Change()
{
    QTextCursor end = txtLog->textCursor();
    if (end.atEnd() && !end.hasSelection())
        return;  // already there (the usual case, and a flood of entries asks for it each time)
    end.movePosition(QTextCursor::End);
    txtLog->setTextCursor(end);
}

void frmMain::cmdSend_Click()
{
    const QString line = txtIn->Text();
    SendData(protocol::Compose(protocol::kChat, line));
    // Logged as the peer reads it, so that both logs hold the same line.
    ChatEntry(lblNick1->text(), protocol::AsReceived(line));
    txtIn->clear();
}

// The enable rule: a line can be sent while connected to a peer and txtIn holds any text at
// all; a public host that has joined nobody yet is no peer.
void frmMain::txtIn_Change()
{
    cmdSend->setEnabled(!txtIn->document()->isEmpty() && Sock->State() == StreamSocket::sckConnected
                        && meeting_ == Meeting::None);
}

void frmMain::txtIn_KeyDown(int KeyCode, int Shift)
{
    if (KeyCode == 13 && Shift == 2 && cmdSend->isEnabled()) {
        cmdSend_Click();
        SwallowKey = true;
    }
}

void frmMain::txtIn_KeyPress(int& KeyAscii)
{
    if (SwallowKey)
        KeyAscii = 0;
    SwallowKey = false;
}

void frmMain::txtNick_Change()
{
    lblNick1->setText(txtNick->text());
    // Before the join nobody hears it; the waiting one's nickname goes in «in2», as always.
    if (meeting_ == Meeting::None)
        SendData(protocol::Compose(protocol::kNickChange, txtNick->text()));
    if (presence_)
        presence_->NickChanged(txtNick->text());
}
