#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "window/DialTarget.h"
#include "window/WhoseLabel.h"
#include "core/DialGate.h"
#include "core/MessageReader.h"
#include "core/Protocol.h"
#include "core/ProtocolHandler.h"

class Announcer;
class InternetLeave;
class Attention;
class NetworkPresence;
class Clock;
class MessageBoxes;
class QFrame;
class QKeyEvent;
class ChatInput;
class LogBox;
class StreamSocket;

struct frmMainOptions {
    int port = protocol::kPort;     // listened on while idle, connected to on the peer
    Clock* clock = nullptr;         // the system clock when null
    MessageBoxes* boxes = nullptr;  // real message boxes when null
    bool quitOnClose = false;       // closing the window ends the program's event loops
    bool desktop = false;           // the program's own window: on the desktop, the local network, the router
    // The one who waits at a public host says so this often until joined, so that no NAT or
    // balancer on the way closes its silent connection.
    int stillWaitingMs = 30000;
};

// The one window. Its controls and shared variables are members that every handler reaches
// directly; the handlers of each subsystem are files of their own beside it (frmMainGame,
// frmMainLog, frmMainDispatch, frmMainLifecycle, frmMainMeeting).
class frmMain : public QWidget, public ProtocolHandler {
    Q_OBJECT
public:
    explicit frmMain(const frmMainOptions& options = {});
    ~frmMain() override;

    // Controls, in the order of the window's definition.
    QPushButton* cmdClear;
    QPushButton* cmdSend;
    ChatInput* txtIn;
    LogBox* txtLog;
    QPushButton* cmdExit;
    QPushButton* cmdConnect;
    QLineEdit* txtIp;
    QPushButton* cmdStop;
    QLineEdit* txtNick;
    StreamSocket* Sock;
    std::array<QPushButton*, 10> cmdC{};  // cmdC[1]..cmdC[9]; element 0 is unused
    QFrame* Line4;
    QLabel* lblIp;
    QLabel* Label1;
    QFrame* Line3;
    QFrame* Line2;
    QLabel* lblInfo;
    QLabel* lblType;
    WhoseLabel* lblC2;
    WhoseLabel* lblNick2;
    QFrame* Line1;
    WhoseLabel* lblC1;
    WhoseLabel* lblNick1;

    // Shared variables.
    QString MyMark;
    bool CanMove = false;
    bool PlaysX = false;
    bool SwallowKey = false;
    bool Asking = false;
    QTime MatchStart{0, 0};
    qint32 GameCount = 0;
    qint32 Draws = 0;

    // Start-up and shut-down.
    void BuildBoard();
    void Form_Load();
    void Form_Unload();
    void cmdExit_Click();
    // The menu's leave to ask the router to let guests from the internet in, given or withdrawn.
    void GiveInternetLeave(bool leave);
    // Shut-down's last step: lets closed connections send what they still have queued.
    void WaitForFlush();

    // Games and moves, result check and scoring.
    void NewGame();
    void cmdC_Click(int index);
    void OpponentMove(const QString& payload);
    void CheckAll();
    void Win(bool My);

    // Wire protocol, dispatch and connection lifecycle.
    void SendData(const QString& text);
    void Sock_DataArrival();
    // The peer's messages, one handler a command; DropRest ends the handling of the arrival.
    Next OnMove(QByteArrayView cell) override;
    Next OnChat(const QString& line) override;
    Next OnRefusal(const QString& hostNick) override;
    Next OnEndRequest() override;
    Next OnNickChange(const QString& nick) override;
    Next OnAcceptance(const QString& hostNick) override;
    // The host's accept prompt for a guest that introduced itself.
    Next OnIntroduction(const QString& guestNick) override;
    // A public host's answers, heeded only from the public host before the join
    // (frmMainMeeting): from a peer they are ignored, so that no player can make another's
    // prompt name an address of its choosing.
    Next OnMeetingCode(const QString& code) override;
    Next OnJoined(const QString& friendAddress) override;
    Next OnNoMeeting(const QString& why) override;
    // What only a public host is told: ignored, as a command the window does not know.
    Next OnWaitForFriend() override { return GoOn(); }
    Next OnMeet(const QString&) override { return GoOn(); }
    Next OnStillWaiting() override { return GoOn(); }
    void Sock_ConnectionRequest(qint32 requestID);
    void Sock_Connect();
    // The peer closed: EndMatch, told first where it was a public host ending the waiting.
    void Sock_Close();
    void Sock_Error(const QString& Description);
    void cmdConnect_Click();
    void cmdStop_Click();
    void EndMatch();
    void ResetGame();

    // Event log, chat and nickname.
    void AddLog(const QString& text);
    void ChatEntry(const QString& nick, const QString& text);
    void cmdClear_Click();
    void txtLog_Change();
    void cmdSend_Click();
    void txtIn_Change();
    // KeyCode is 13 for Enter (the main key or the keypad's), else Qt's own key code.
    void txtIn_KeyDown(int KeyCode, int Shift);
    void txtIn_KeyPress(int& KeyAscii);
    void txtNick_Change();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    void NameForScreenReaders();
    // The board is one stop of the Tab order; the arrow keys move within it.
    void FocusCell(int cell);
    bool BoardKey(int cell, QKeyEvent* key);
    void CloseSock();
    // Says, at most once a minute, how many knocks came too fast to be let in.
    void TellTurnedAway();
    // The time of day by the window's clock.
    QTime TimeOfDay() const;
    // Whether the rest of an arrival is still handled: not once the window has gone.
    Next GoOn() const { return unloaded_ ? Next::DropRest : Next::Continue; }
    // The meeting through a public host, from the connection made to the join.
    void StartMeeting();
    void StopMeeting();
    void MeetingUnanswered();
    // Whom the accept prompt names: the friend as the public host saw it, else the peer.
    QString GuestAddress() const;

    int port_;
    bool quitOnClose_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<MessageBoxes> ownBoxes_;
    Clock* clock_;
    MessageBoxes* boxes_;
    MessageReader reader_;
    DialGate dials_;
    QElapsedTimer sinceStart_;  // the door's steady clock
    QTimer turnedAway_;         // the next telling of knocks turned away
    bool unloaded_ = false;
    bool showingRefusal_ = false;  // one refusal notice at a time, however many a peer sends
    Announcer* announcer_ = nullptr;
    std::unique_ptr<Attention> attention_;
    NetworkPresence* presence_ = nullptr;  // the program's own window only
    InternetLeave* internet_ = nullptr;    // the program's own window only
    int boardFocus_ = 1;                   // the cell Tab enters the board on

    // A meeting through a public host. Waiting: "wai" sent, until joined; Seeking: the friend's
    // code sent, until joined. None for a direct connection, and once joined.
    enum class Meeting { None, Waiting, Seeking };
    DialTarget dialled_;  // what the last «Соединить» dials
    Meeting meeting_ = Meeting::None;
    bool codeGiven_ = false;  // one code a waiting, however many the host sends
    QString joinedAddress_;   // the friend's address, from the join to the connection's end
    QTimer meetingAnswer_;    // the public host's time to answer the wait or the code
    QTimer stillWaiting_;     // the keep-alive of the waiting connection
};
