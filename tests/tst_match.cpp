// Two windows in one process, over loopback: the second cannot listen on the port the first
// holds and connects to it, as two copies on one machine do.
#include "TestSupport.h"
#include "window/frmMain.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/StreamSocket.h"

#include <QtTest>

namespace {

// tst_peer.cpp uses 23301 and 23302, so both tests can run at the same time without taking each
// other's port.
constexpr int kPort = 23201;

// Construction order decides the roles: the Side built first gets the port and is the host, the
// one built after it stays idle and has to dial. Swapping the two declarations in a test swaps the
// roles.
struct Side : TestWindow {
    explicit Side(const QString& nick) : TestWindow(kPort) { w->txtNick->setText(nick); }
    // Nine characters for cells 1 to 9, row by row, with a dot for an empty cell.
    QString Board() { return BoardPicture(w.get()); }
};

// The host accepts (or refuses) the guest that connects to it.
bool Handshake(Side& host, Side& guest, bool accept)
{
    // The answer is captured by value because the handler stays installed in the host's boxes
    // after this function returns. It has to be in place before the click, since the prompt opens
    // while the wait below runs the event loop of both windows.
    host.boxes.onQuestion = [accept](const QString&) { return accept; };
    guest->cmdConnect->click();
    // Success is read from the guest, which learns the answer last, so the host has already dealt
    // with the prompt by then.
    if (accept)
        return QTest::qWaitFor([&] { return guest->lblInfo->text() == "Пользователь согласился."; });
    // The refusing host's name is part of the expected text, so a call with accept false works
    // only when the host is named Вася.
    return QTest::qWaitFor([&] { return guest.Log().endsWith("Пользователь Вася отказался..."); });
}

// Plays cells in turn, starting with the side that holds X, and waits for each move to land.
bool Play(Side& first, Side& second, const QList<int>& cells)
{
    Side* mover = &first;
    Side* other = &second;
    for (int cell : cells) {
        // Fails at once when the wrong side is given as first, or when a move has not handed over
        // the turn.
        if (!(*mover)->CanMove)
            return false;
        (*mover)->cmdC[cell]->click();
        // This also ends after a winning move by X: X passes to the other side, which then opens
        // the next game and so can move.
        if (!QTest::qWaitFor([&] { return (*other)->CanMove; }))
            return false;
        std::swap(mover, other);
    }
    return true;
}

}  // namespace

// Each test builds its own pair of windows and destroys it on return, which frees the port for the
// next test.
class tst_match : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row, so the settings are cleared
    // before any window is built.
    void init() { ClearSettings(); }

    void secondCopyCannotListenYetIsIdle()
    {
        Side host("Вася");
        Side guest("Петя");
        QCOMPARE(host->Sock->State(), int(StreamSocket::sckListening));
        QCOMPARE(guest->Sock->State(), int(StreamSocket::sckClosed));
        // An idle window shows the same waiting text as a listening one, so only the socket states
        // above tell the two apart.
        QCOMPARE(guest->lblType->text(), QString("Ждем-с соединения..."));
        QVERIFY(guest->cmdConnect->isEnabled());
    }

    void acceptedMatchToAWin()
    {
        Side host("Вася");
        Side guest("Петя");
        // Each window stamps its log from its own clock, so both are set. Tests that leave the
        // clocks alone see 18:05.
        host.clock.time = guest.clock.time = QTime(18, 7, 0);
        QVERIFY(Handshake(host, guest, true));
        QCOMPARE(host.boxes.questions,
                 QStringList({"С вами хочет порубиться Петя (127.0.0.1). Принять соединение ???"}));
        QVERIFY(host.Log().contains("\r\n\r\n 18:07 Входящее от 127.0.0.1...\r\n\r\n 18:07 Вы играете с Петя ..."));
        QVERIFY(guest.Log().contains(
            "\r\n\r\n 18:07 Соединение с 127.0.0.1...\r\n\r\n 18:07 Соединено...\r\n\r\n 18:07 Вы играете с Вася ..."));
        QCOMPARE(host->lblInfo->text(), QString("Играем !!!"));
        QCOMPARE(host->lblNick2->text(), QString("Петя"));
        QCOMPARE(guest->lblNick2->text(), QString("Вася"));
        // The side that accepted holds X in the first game and moves first.
        QCOMPARE(host->lblType->text(), QString("Ваш ход..."));
        QCOMPARE(guest->lblType->text(), QString("Ход противника..."));
        QCOMPARE(host->MyMark, QString("X"));
        QCOMPARE(guest->MyMark, QString("O"));
        QVERIFY(!host->cmdConnect->isEnabled() && !guest->cmdConnect->isEnabled());
        QVERIFY(!host->txtIp->isEnabled() && !guest->txtIp->isEnabled());
        QVERIFY(host->cmdStop->isEnabled() && guest->cmdStop->isEnabled());

        // X takes 1 and 2, O takes 4 and 5, and the host is one cell short of 1-2-3. The winning
        // move is clicked separately so that the boards can be compared before the next game
        // clears them.
        QVERIFY(Play(host, guest, {1, 4, 2, 5}));
        QCOMPARE(host.Board(), QString("XX.OO...."));
        QCOMPARE(guest.Board(), host.Board());
        host->cmdC[3]->click();
        // lblC1 counts a window's own wins and lblC2 the opponent's. Only the guest needs a wait,
        // because the host scores its own move while the click is handled.
        QTRY_COMPARE(guest->lblC2->text(), QString("1"));
        QCOMPARE(host->lblC1->text(), QString("1"));
        QCOMPARE(host->lblC2->text(), QString("0"));
        QCOMPARE(guest->lblC1->text(), QString("0"));
        QVERIFY(host.Log().endsWith("Вы выйграли у Петя..."));
        QVERIFY(guest.Log().endsWith("Вася обыграл вас.."));
        // X changes hands: the guest moves first in the next game.
        QCOMPARE(guest->MyMark, QString("X"));
        QCOMPARE(guest->lblType->text(), QString("Ваш ход..."));
        QCOMPARE(host->lblType->text(), QString("Ход противника..."));
        QCOMPARE(host.Board(), QString("........."));
    }

    void drawThenXChangesHandsAgain()
    {
        Side host("Вася");
        Side guest("Петя");
        QVERIFY(Handshake(host, guest, true));
        // With the host's 9 below, X ends on 1, 3, 4, 8, 9 and O on 2, 5, 6, 7: the board is full
        // and neither side has a line.
        QVERIFY(Play(host, guest, {1, 2, 3, 5, 4, 6, 8, 7}));
        host->cmdC[9]->click();
        QTRY_COMPARE(guest->Draws, 1);
        QCOMPARE(host->Draws, 1);
        QVERIFY(host.Log().endsWith("Ничья...") && guest.Log().endsWith("Ничья..."));
        QCOMPARE(guest->MyMark, QString("X"));
        QVERIFY(Play(guest, host, {5, 1, 3, 9, 7}));  // the guest, now X, wins on 3-5-7
        QCOMPARE(host->lblC2->text(), QString("1"));
        QCOMPARE(guest->lblC1->text(), QString("1"));
        QCOMPARE(host->MyMark, QString("X"));
        // The count includes the game in progress: it is 1 when a match starts, and the draw and
        // the win each add one.
        QCOMPARE(host->GameCount, 3);
        QCOMPARE(guest->GameCount, 3);
    }

    // Whoever stops, both logs get a statistics block, each seen from its own side.
    void stopWritesBothStatistics_data()
    {
        // The column name has to match the variable named in QFETCH, which looks the value up by
        // that name.
        QTest::addColumn<bool>("hostStops");
        QTest::newRow("host stops") << true;
        QTest::newRow("guest stops") << false;
    }
    void stopWritesBothStatistics()
    {
        QFETCH(bool, hostStops);
        Side host("Вася");
        Side guest("Петя");
        host.clock.time = guest.clock.time = QTime(18, 7, 0);
        QVERIFY(Handshake(host, guest, true));
        QVERIFY(Play(host, guest, {1, 4, 2, 5}));
        host->cmdC[3]->click();
        QTRY_COMPARE(guest->lblC2->text(), QString("1"));
        // From 18:07:00 to 19:09:03 is 01:02:03, a different number in each field, so swapped
        // hours, minutes or seconds would show. Both clocks move before the click because each
        // side works out the duration itself.
        host.clock.time = guest.clock.time = QTime(19, 9, 3);
        (hostStops ? host : guest)->cmdStop->click();
        // A window puts its own name and its own score first. One match is reported although the
        // next game has already begun, because only finished games count.
        const QString hostBlock =
            "\r\n\r\n*** Статистика:\r\nВася с Петя\r\nВремя: 01:02:03\r\nМатчи: 1\r\nНичья: 0 раз(а)\r\n"
            "Счет: 1:0\r\n--------\r\nВЫ ВЫЙГРАЛИ !\r\n\r\n 19:09 Ожидание соединения...";
        const QString guestBlock =
            "\r\n\r\n*** Статистика:\r\nПетя с Вася\r\nВремя: 01:02:03\r\nМатчи: 1\r\nНичья: 0 раз(а)\r\n"
            "Счет: 0:1\r\n--------\r\nВЫ ПРОИГРАЛИ !\r\n\r\n 19:09 Ожидание соединения...";
        QTRY_VERIFY(host.Log().endsWith(hostBlock));
        QTRY_VERIFY(guest.Log().endsWith(guestBlock));
        // The stop reaches a window both by its own button or the peer's message and by the
        // closing connection, yet it may write only one block.
        QCOMPARE(host.Log().count("*** Статистика:"), 1);
        QCOMPARE(guest.Log().count("*** Статистика:"), 1);
        for (Side* s : {&host, &guest}) {
            QTRY_COMPARE((*s)->lblType->text(), QString("Ждем-с соединения..."));
            QCOMPARE((*s)->lblNick2->text(), QString("Игрок 2"));
            QCOMPARE((*s)->lblC1->text(), QString("0"));
            QVERIFY((*s)->cmdConnect->isEnabled() && !(*s)->cmdStop->isEnabled());
        }
        // The first to listen again holds the port; the other connects to it for the next match.
        QTRY_VERIFY(host->Sock->State() == StreamSocket::sckListening
                    || guest->Sock->State() == StreamSocket::sckListening);
        const bool hostListens = host->Sock->State() == StreamSocket::sckListening;
        // The side that stops is the first to close and listen, so it gets the port whichever role
        // it had before.
        QCOMPARE(hostListens, hostStops);
        // The roles follow the port: if the former guest now listens, it answers the prompt and
        // the former host dials.
        QVERIFY(hostListens ? Handshake(host, guest, true) : Handshake(guest, host, true));
    }

    void refusal()
    {
        Side host("Вася");
        Side guest("Петя");
        QVERIFY(Handshake(host, guest, false));
        QCOMPARE(guest.boxes.warnings, QStringList({"Пользователь Вася отказался."}));
        QTRY_VERIFY(host.Log().endsWith("Вы отказались...\r\n\r\n 18:05 Ожидание соединения..."));
        // The host ended the match first and holds the port again; the guest is idle beside it.
        QTRY_COMPARE(host->Sock->State(), int(StreamSocket::sckListening));
        // The refusal text in this label gives way to the idle text only once the connection has
        // closed, hence the wait.
        QTRY_COMPARE(guest->lblInfo->text(), QString("Начните новую игру..."));
        QTRY_VERIFY(guest->cmdConnect->isEnabled());
        // A refused guest never started a match, so there is nothing to sum up.
        QVERIFY(!host.Log().contains("Статистика") && !guest.Log().contains("Статистика"));
        // The next introduction raises the prompt again.
        QVERIFY(Handshake(host, guest, true));
        QCOMPARE(host.boxes.questions.size(), 2);
    }

    void chatBothWays()
    {
        Side host("Вася");
        Side guest("Петя");
        guest->txtIn->setPlainText("набрано заранее");
        QVERIFY(!guest->cmdSend->isEnabled());
        QVERIFY(Handshake(host, guest, true));
        QVERIFY(!guest->cmdSend->isEnabled());  // stays so until the text is edited once connected
        // setPlainText leaves the cursor at the start, so without this move the mark would land in
        // front of the text.
        guest->txtIn->moveCursor(QTextCursor::End);
        guest->txtIn->insertPlainText("!");
        QVERIFY(guest->cmdSend->isEnabled());
        guest->cmdSend->click();
        QTRY_VERIFY(host.Log().endsWith("Петя(18:05) :\r\nнабрано заранее!"));
        QVERIFY(guest.Log().endsWith("Петя(18:05) :\r\nнабрано заранее!"));
        QVERIFY(guest->txtIn->Text().isEmpty() && !guest->cmdSend->isEnabled());

        host->txtIn->setPlainText("две\r\nстроки");
        host->cmdSend->click();
        QTRY_VERIFY(guest.Log().endsWith("\r\n\r\nВася(18:05) :\r\nдве\r\nстроки"));
        // The line is logged once by each side; the receiver does not get it a second time.
        QCOMPARE(guest.Log().count("Вася(18:05)"), 1);
        host->txtIn->setPlainText("   ");
        QVERIFY(host->cmdSend->isEnabled());  // blanks alone are text

        host->txtNick->setText("Василий");
        QTRY_COMPARE(guest->lblNick2->text(), QString("Василий"));
        QCOMPARE(host->lblNick1->text(), QString("Василий"));
        QVERIFY(!guest.Log().contains("Василий"));  // a nickname change is not logged
        host->txtNick->setText("");
        QTRY_COMPARE(guest->lblNick2->text(), QString());
        // Sends the three blanks left in the box above. With the nickname now empty, the entry
        // starts directly with the time in brackets.
        host->cmdSend->click();
        QTRY_VERIFY(guest.Log().endsWith("\r\n\r\n(18:05) :\r\n   "));
    }

    void ctrlEnterSends()
    {
        Side host("Вася");
        Side guest("Петя");
        guest->show();
        // Key events reach txtIn as typed input only with the window active and the focus set, so
        // the test waits for activation first.
        QVERIFY(QTest::qWaitForWindowActive(guest.w.get()));
        guest->txtIn->setFocus();
        QTest::keyClicks(guest->txtIn, "a");
        QTest::keyClick(guest->txtIn, Qt::Key_Return, Qt::ControlModifier);  // not connected: a plain key
        QVERIFY(!guest.Log().contains("Петя(18:05)"));
        QVERIFY(Handshake(host, guest, true));
        guest->txtIn->clear();
        QTest::keyClicks(guest->txtIn, "b");
        // Adding Shift or Alt to Ctrl+Enter makes it a different chord, which must not send even
        // when connected.
        QTest::keyClick(guest->txtIn, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(guest->txtIn, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!guest.Log().contains("Петя(18:05)"));
        guest->txtIn->setPlainText("привет");
        // The keypad's Enter has its own key code and carries an extra modifier, and it has to
        // send like the main one.
        QTest::keyClick(guest->txtIn, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QVERIFY(guest.Log().endsWith("Петя(18:05) :\r\nпривет"));
        QCOMPARE(guest->txtIn->Text(), QString());  // the key press itself was discarded
        // Were the flag still set, the next key typed would be lost; the "c" below shows that it
        // arrives.
        QVERIFY(!guest->SwallowKey);
        QTRY_VERIFY(host.Log().endsWith("Петя(18:05) :\r\nпривет"));
        QTest::keyClicks(guest->txtIn, "c");
        QTest::keyClick(guest->txtIn, Qt::Key_Return);  // plain Enter is a new line
        QCOMPARE(guest->txtIn->Text(), QString("c\r\n"));
    }

    void connectingWhereNothingListens()
    {
        Side lonely("Вася");
        lonely->txtIp->setText("127.0.0.1");
        // Nothing listens on the port once the window itself stops listening to connect out.
        lonely->cmdConnect->click();
        // Checked before the event loop runs again, so the refusal cannot have been handled yet.
        QCOMPARE(lonely->lblInfo->text(), QString("Соединяю..."));
        QVERIFY(!lonely->cmdStop->isEnabled());
        QTRY_COMPARE(lonely.boxes.warnings.size(), 1);
        const QString refused = "В соединении отказано: по этому адресу никто не ждет игры";
        QCOMPARE(lonely.boxes.warnings[0], refused + ".");
        // The window gives up listening to dial out, so the waiting entry appears twice: once from
        // the start and once after the failure.
        QTRY_VERIFY(
            lonely.Log().endsWith("\r\n\r\n 18:05 Ожидание соединения...\r\n\r\n 18:05 Соединение с 127.0.0.1..."
                                  "\r\n\r\n 18:05 "
                                  + refused + "...\r\n\r\n 18:05 Ожидание соединения..."));
        QCOMPARE(lonely->Sock->State(), int(StreamSocket::sckListening));
        QCOMPARE(lonely->lblInfo->text(), QString("Начните новую игру..."));
    }

    void unknownHost()
    {
        Side lonely("Вася");
        // The .invalid domain is reserved and never resolves.
        lonely->txtIp->setText("no-such-host.invalid");
        lonely->cmdConnect->click();
        // A name lookup can take longer than the default five seconds to fail, so this wait allows
        // fifteen.
        QTRY_COMPARE_WITH_TIMEOUT(lonely.boxes.warnings.size(), 1, 15000);
        QCOMPARE(lonely.boxes.warnings[0], QString("Адрес не найден: проверьте имя или IP противника."));
        QTRY_COMPARE(lonely->Sock->State(), int(StreamSocket::sckListening));
    }

    void ipv6Loopback()
    {
        Side host("Вася");
        Side guest("Петя");
        guest->txtIp->setText("::1");
        QVERIFY(Handshake(host, guest, true));
        // The host's one listening socket takes both address families, and the prompt names the
        // guest by the address it dialled from.
        QCOMPARE(host.boxes.questions, QStringList({"С вами хочет порубиться Петя (::1). Принять соединение ???"}));
    }
};

// Creates the QApplication that the windows need. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_match)
#include "tst_match.moc"
