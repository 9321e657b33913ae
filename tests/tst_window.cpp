// One window on its own: start-up, settings, the board, games, scoring, the log, the chat box,
// the games list, the knock's notification and who has the keyboard.
#include "TestSupport.h"
#include "window/Attention.h"
#include "window/GamesCompleter.h"
#include "window/KeyboardHolder.h"
#include "window/frmMain.h"
#include "core/Protocol.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/StreamSocket.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

namespace {

constexpr int kPort = 23101;

struct Window : TestWindow {
    Window() : TestWindow(kPort) {}
};

// The log's header on the test clock's day, 7 March 2024, the month as the system's locale
// names it.
QString Header()
{
    return "*** Лог на 07 " + QLocale::system().standaloneMonthName(3) + " 2024";
}

// A match as the handshake leaves it on the host: holding X, local turn.
void StartAsHost(frmMain* w)
{
    w->PlaysX = false;
    w->NewGame();
    w->lblNick2->setText("Петя");
}

}  // namespace

class tst_window : public QObject {
    Q_OBJECT
private slots:
    void init() { ClearSettings(); }

    void startUpState()
    {
        Window w;
        QCOMPARE(w->windowTitle(), QString("Вихтоль"));
        QCOMPARE(w->size(), QSize(487, 239));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        // Both sizes, drawn from the built-in pictures (not merely named).
        QCOMPARE(w->windowIcon().availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
        QVERIFY(!w->windowIcon().pixmap(32).isNull());
        QCOMPARE(w->txtNick->text(), QString("Некто"));
        QCOMPARE(w->txtIp->text(), QString("127.0.0.1"));
        QCOMPARE(w->lblNick1->text(), QString("Некто"));
        QCOMPARE(w->lblNick2->text(), QString("Игрок 2"));
        QCOMPARE(w->lblC1->text(), QString("0"));
        QCOMPARE(w->lblC2->text(), QString("0"));
        QCOMPARE(w->lblType->text(), QString("Ждем-с соединения..."));
        QCOMPARE(w->lblInfo->text(), QString("Начните новую игру..."));
        QCOMPARE(w->txtLog->Text(), Header() + "\r\n\r\n 18:05 Ожидание соединения...");
        QVERIFY(!w->CanMove);
        QVERIFY(w->PlaysX);  // the first NewGame's X stays until a match sets it
        QCOMPARE(w->MyMark, QString("X"));
        QCOMPARE(w->GameCount, 0);
        QVERIFY(!w->cmdSend->isEnabled());
        QVERIFY(!w->cmdStop->isEnabled());
        QVERIFY(w->cmdConnect->isEnabled());
        QVERIFY(w->txtIp->isEnabled());
        QCOMPARE(w->Sock->State(), int(StreamSocket::sckListening));
        QVERIFY(w->txtLog->isReadOnly());
        QCOMPARE(w->txtLog->palette().color(QPalette::Base), w->palette().color(QPalette::Button));
        QVERIFY(w->lblNick2->textFormat() == Qt::PlainText && w->lblNick1->textFormat() == Qt::PlainText);
    }

    void controlPlaces()
    {
        Window w;
        struct {
            QWidget* control;
            QRect at;
        } places[] = {
            {w->cmdClear, {240, 216, 73, 17}}, {w->cmdSend, {408, 216, 73, 17}},  {w->txtIn, {240, 168, 241, 41}},
            {w->txtLog, {240, 8, 241, 153}},   {w->cmdExit, {120, 216, 105, 17}}, {w->cmdConnect, {160, 192, 65, 17}},
            {w->txtIp, {40, 192, 113, 19}},    {w->cmdStop, {8, 216, 105, 17}},   {w->txtNick, {40, 168, 185, 19}},
            {w->lblIp, {8, 192, 25, 17}},      {w->Label1, {-16, 168, 49, 17}},   {w->lblInfo, {8, 136, 217, 17}},
            {w->lblType, {8, 120, 217, 17}},   {w->lblC2, {160, 32, 57, 41}},     {w->lblNick2, {120, 8, 105, 17}},
            {w->lblC1, {8, 32, 57, 41}},       {w->lblNick1, {8, 8, 105, 17}},    {w->Line4, {232, 0, 1, 240}},
            {w->Line3, {8, 160, 216, 1}},      {w->Line2, {8, 112, 216, 1}},      {w->Line1, {117, 0, 1, 32}},
        };
        for (const auto& p : places)
            QCOMPARE(p.control->geometry(), p.at);
        // The board: nine touching 25 x 25 buttons, cell n at its row and column.
        for (int n = 1; n <= 9; ++n) {
            const int row = (n - 1) / 3, column = (n - 1) % 3;
            QCOMPARE(w->cmdC[n]->geometry(), QRect(80 + 25 * column, 32 + 25 * row, 25, 25));
            QVERIFY(w->cmdC[n]->isVisibleTo(w.w.get()));
            QVERIFY(w->cmdC[n]->text().isEmpty());
            QCOMPARE(w->cmdC[n]->font(), w->font());  // the window's own: cmdC(1) has none of its own
        }
        QCOMPARE(w->cmdClear->text(), QString("&Clear Log"));
        QCOMPARE(w->cmdStop->text(), QString("&Остановить игру"));
        QCOMPARE(w->lblC1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(w->lblC2->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(w->lblC1->palette().color(QPalette::Window), QColor(Qt::black));
        QVERIFY(w->lblC1->font().bold());
        QCOMPARE(w->lblC1->font().pointSizeF(), 24.0);
        QCOMPARE(w->lblNick1->font().pointSizeF(), 9.75);
    }

    void focusOrder()
    {
        Window w;
        w->cmdStop->setEnabled(true);
        w->cmdSend->setEnabled(true);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        QWidget* order[] = {w->txtNick, w->cmdStop, w->txtIp,    w->cmdConnect, w->cmdExit, w->txtLog,
                            w->txtIn,   w->cmdSend, w->cmdClear, w->cmdC[1],    w->txtNick};
        order[0]->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), order[0]);
        for (size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    // A window as it comes up, nothing focused by the test: typing goes to the nickname, and a
    // Space presses no button (focus on «Clear Log» would empty the log).
    void focusStartsAtTheNickname()
    {
        Window w;
        w->txtNick->setText("Вася");
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->txtNick));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClicks(QApplication::focusWidget(), "!");
        QCOMPARE(w->txtNick->text(), QString("Вася !"));
        QVERIFY(w.Log().startsWith("*** Лог на "));
    }

    void settingsComeBack()
    {
        {
            Window w;
            w->txtNick->setText("Вася");
            w->txtIp->setText("192.0.2.15");
            w->cmdExit->click();
            QVERIFY(w->isHidden());
            QCOMPARE(w->Sock->State(), int(StreamSocket::sckClosed));  // shut down: the port let go
        }
        {
            Window w;
            QCOMPARE(w->txtNick->text(), QString("Вася"));
            QCOMPARE(w->lblNick1->text(), QString("Вася"));
            QCOMPARE(w->txtIp->text(), QString("192.0.2.15"));
            w->txtNick->setText("");
            w->txtIp->setText("");
            w->close();
        }
        {
            Window w;
            QCOMPARE(w->txtNick->text(), QString());  // a stored empty value is a value
            QCOMPARE(w->lblNick1->text(), QString());
            QCOMPARE(w->txtIp->text(), QString());
        }
        ClearSettings();  // the file the test names is the one the window keeps
        Window w;
        QCOMPARE(w->txtNick->text(), QString("Некто"));
        QCOMPARE(w->txtIp->text(), QString("127.0.0.1"));
    }

    // Esc from anywhere in the window, the close box and cmdExit all run the same shut-down.
    void everyWayOfClosingSaves_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("cmdExit") << "cmdExit";
        QTest::newRow("close box") << "close";
        QTest::newRow("Esc in txtIn") << "txtIn";
        QTest::newRow("Esc in txtLog") << "txtLog";
        QTest::newRow("Esc in txtNick") << "txtNick";
        QTest::newRow("Esc in txtIp") << "txtIp";
    }
    void everyWayOfClosingSaves()
    {
        QFETCH(QString, way);
        {
            Window w;
            w->show();
            QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
            w->txtNick->setText("Закрыл " + way);
            QWidget* target = way == "txtIn" ? static_cast<QWidget*>(w->txtIn)
                : way == "txtLog"            ? static_cast<QWidget*>(w->txtLog)
                : way == "txtNick"           ? static_cast<QWidget*>(w->txtNick)
                : way == "txtIp"             ? static_cast<QWidget*>(w->txtIp)
                                             : nullptr;
            if (way == "cmdExit") {
                QTest::mouseClick(w->cmdExit, Qt::LeftButton);
            } else if (way == "close") {
                QVERIFY(w->close());
            } else {
                target->setFocus();
                QTRY_VERIFY(target->hasFocus());
                QTest::keyClick(target, Qt::Key_Escape);
            }
            QTRY_VERIFY(w->isHidden());
            QCOMPARE(w->Sock->State(), int(StreamSocket::sckClosed));  // shut down: the port let go
        }
        Window w;
        QCOMPARE(w->txtNick->text(), "Закрыл " + way);
    }

    void closingTwiceUnloadsOnce()
    {
        Window w;
        w->close();
        const QString log = w->txtLog->Text();
        w->close();
        QCOMPARE(w->txtLog->Text(), log);
    }

    void accessKeys()
    {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        w->AddLog("x");
        QTest::keyClick(w.w.get(), Qt::Key_C, Qt::AltModifier);  // &Clear Log
        QTRY_COMPARE(w->txtLog->Text(), QString());
        QSignalSpy connectPressed(w->cmdConnect, &QPushButton::clicked);
        // &Соединить: Alt with the Cyrillic С, as a Russian keyboard sends it.
        QTest::sendKeyEvent(QTest::Press, w.w.get(), Qt::Key(0x0421), QStringLiteral("С"), Qt::AltModifier);
        QTRY_COMPARE(connectPressed.count(), 1);
    }

    void newGameAlternates()
    {
        Window w;
        w->PlaysX = false;  // as the host sets it
        const int before = w->GameCount;
        for (int game = 0; game < 6; ++game) {
            w->NewGame();
            QCOMPARE(w->GameCount, before + game + 1);
            const bool x = game % 2 == 0;
            QCOMPARE(w->MyMark, QString(x ? "X" : "O"));
            QCOMPARE(w->PlaysX, x);
            QCOMPARE(w->CanMove, x);
            QCOMPARE(w->lblType->text(), QString(x ? "Ваш ход..." : "Ход противника..."));
            for (int n = 1; n <= 9; ++n)
                QVERIFY(w->cmdC[n]->text().isEmpty());
        }
    }

    void boardClick()
    {
        Window w;
        StartAsHost(w.w.get());
        QTest::mouseClick(w->cmdC[5], Qt::LeftButton);
        QCOMPARE(w->cmdC[5]->text(), QString("X"));
        QCOMPARE(w->lblType->text(), QString("Ход противника."));
        QVERIFY(!w->CanMove);
        QTest::mouseClick(w->cmdC[1], Qt::LeftButton);  // not this player's turn
        QVERIFY(w->cmdC[1]->text().isEmpty());
        w->OpponentMove("1");
        QCOMPARE(w->cmdC[1]->text(), QString("O"));
        QVERIFY(w->CanMove);
        QCOMPARE(w->lblType->text(), QString("Ваш ход..."));
        QTest::mouseClick(w->cmdC[5], Qt::LeftButton);  // occupied: nothing, the turn stays
        QVERIFY(w->CanMove);
        QCOMPARE(w->cmdC[5]->text(), QString("X"));
        QCOMPARE(w->lblType->text(), QString("Ваш ход..."));
    }

    void opponentMovePayloads()
    {
        Window w;
        StartAsHost(w.w.get());
        w->cmdC[7]->setText("X");
        w->CanMove = false;
        w->OpponentMove(" 7abc");  // replaces whatever the cell held
        QCOMPARE(w->cmdC[7]->text(), QString("O"));
        for (const char* nothing : {"", "x", "0", "10", "-3", "70000"}) {
            w->CanMove = false;
            w->lblType->setText("?");
            w->OpponentMove(nothing);
            QVERIFY(w->CanMove);
            QCOMPARE(w->lblType->text(), QString("Ваш ход..."));
        }
        int marks = 0;
        for (int n = 1; n <= 9; ++n)
            marks += w->cmdC[n]->text().isEmpty() ? 0 : 1;
        QCOMPARE(marks, 1);
    }

    void winAndLossAreScoredAndLogged()
    {
        Window w;
        StartAsHost(w.w.get());
        const int games = w->GameCount;
        LayBoard(w.w.get(), "XX.OO....");
        w->cmdC_Click(3);
        QCOMPARE(w->lblC1->text(), QString("1"));
        QVERIFY(w->txtLog->Text().endsWith("\r\n\r\n 18:05 Вы выйграли у Петя..."));
        QCOMPARE(w->GameCount, games + 1);
        QCOMPARE(w->MyMark, QString("O"));  // the next game, marks swapped
        QCOMPARE(w->lblType->text(), QString("Ход противника..."));

        LayBoard(w.w.get(), "OX.OX.X..");
        w->OpponentMove("8");  // 2, 5, 8 in the opponent's X
        QCOMPARE(w->lblC2->text(), QString("1"));
        QVERIFY(w->txtLog->Text().endsWith("\r\n\r\n 18:05 Петя обыграл вас.."));
        QCOMPARE(w->MyMark, QString("X"));
        QCOMPARE(w->lblType->text(), QString("Ваш ход..."));

        w->lblC1->setText("9");
        LayBoard(w.w.get(), ".XXXOOXOO");
        w->cmdC_Click(1);  // completes the top row and the left column: one win
        QCOMPARE(w->lblC1->text(), QString("10"));
        w->lblC2->setText("99");
        LayBoard(w.w.get(), "XX.OO....");
        w->OpponentMove("3");
        QCOMPARE(w->lblC2->text(), QString("100"));
        QCOMPARE(w->Draws, 0);
    }

    void drawAndNinthMove()
    {
        Window w;
        StartAsHost(w.w.get());
        LayBoard(w.w.get(), "XOXXOOOX.");
        w->cmdC_Click(9);  // full board, no line
        QCOMPARE(w->Draws, 1);
        QVERIFY(w->txtLog->Text().endsWith("\r\n\r\n 18:05 Ничья..."));
        QCOMPARE(w->lblC1->text(), QString("0"));
        QCOMPARE(w->lblC2->text(), QString("0"));
        QCOMPARE(w->MyMark, QString("O"));

        w->NewGame();  // X again
        LayBoard(w.w.get(), "XOXOXOOX.");
        w->cmdC_Click(9);  // the ninth move completes the diagonal: a win, no draw
        QCOMPARE(w->Draws, 1);
        QCOMPARE(w->lblC1->text(), QString("1"));
        QVERIFY(!w->txtLog->Text().endsWith("Ничья..."));

        // Fewer than nine cells and no line: nothing changes.
        w->NewGame();
        LayBoard(w.w.get(), "XO.......");
        const QString log = w->txtLog->Text();
        w->cmdC_Click(5);
        QCOMPARE(w->lblType->text(), QString("Ход противника."));
        QCOMPARE(w->txtLog->Text(), log);
    }

    void logEntries()
    {
        Window w;
        const QString start = w->txtLog->Text();
        w->AddLog("");
        QCOMPARE(w->txtLog->Text(), start + "\r\n\r\n 18:05 ");
        w->cmdClear->click();
        QCOMPARE(w->txtLog->Text(), QString());
        w.clock.time = QTime(0, 7, 30);
        w->AddLog("первая\r\nвторая");
        QCOMPARE(w->txtLog->Text(), QString("\r\n\r\n 00:07 первая\r\nвторая"));
        w->ChatEntry("Вася", "a\r\n\r\nb");
        QCOMPARE(w->txtLog->Text(), QString("\r\n\r\n 00:07 первая\r\nвторая\r\n\r\nВася(00:07) :\r\na\r\n\r\nb"));
        QCOMPARE(w->GameCount, 0);  // clearing touches nothing else
    }

    // Each entry is one change of the log; after every append the caret is at the end,
    // nothing is selected and the end is in view.
    // The log's text is its only copy and gives back exactly what was appended: a peer's lone
    // CR or LF, a no-break space, separators of the text's own; copying gives the same text with
    // this platform's line breaks for the log's "\r\n".
    void logGivesBackExactlyWhatWasAppended()
    {
        Window w;
        w->show();
        const QString nick = QString("Пе\nтя") + QChar(0x2028);
        const QString chat = QString("a\nb\rc\r\nd") + QChar(0xA0) + "e" + QChar(0x2029) + "f" + QChar(0xFDD0) + "g\r";
        w->txtLog->SetText("head\rline");
        w->ChatEntry(nick, chat);
        w->AddLog("после");  // plain text right after a marked character stays plain
        w->txtLog->Flush();
        w->AddLog(QString("x") + QChar(0xA0) + "\n");
        // The chat entry, then the two event entries, each stamped 18:05 by the test's clock.
        const QString expected = QString("head\rline\r\n\r\nПе\nтя") + QChar(0x2028) + "(18:05) :\r\na\nb\rc\r\nd"
            + QChar(0xA0) + "e" + QChar(0x2029) + "f" + QChar(0xFDD0) + "g\r" + "\r\n\r\n 18:05 после"
            + "\r\n\r\n 18:05 x" + QChar(0xA0) + "\n";
        QCOMPARE(w.Log(), expected);
        w->txtLog->selectAll();
        w->txtLog->copy();
        QCOMPARE(QApplication::clipboard()->text(), QString(expected).replace("\r\n", "\n"));
        // A part of it: from inside the chat line to inside the next entry.
        QTextCursor c = w->txtLog->textCursor();
        const int from = w->txtLog->document()->find("b").selectionStart() - 1;  // the lone LF before it
        c.setPosition(from);
        c.setPosition(from + 9, QTextCursor::KeepAnchor);  // the peer's "\r\n" is one place
        w->txtLog->setTextCursor(c);
        w->txtLog->copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("\nb\rc\nd") + QChar(0xA0) + "e" + QChar(0x2029));
    }

    void endKeptInView()
    {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
        QSignalSpy changes(w->txtLog, &LogBox::Changed);
        for (int i = 0; i < 60; ++i)
            w->AddLog(QString("строка %1").arg(i));
        QCOMPARE(changes.count(), 60);
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 60);  // bringing the box up to date is not a change of its own
        QScrollBar* bar = w->txtLog->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(0);
        QTextCursor c = w->txtLog->textCursor();
        c.setPosition(3);
        c.setPosition(10, QTextCursor::KeepAnchor);
        w->txtLog->setTextCursor(c);
        w->AddLog("последняя");
        QTRY_COMPARE(w->txtLog->textCursor().position(), w->txtLog->document()->characterCount() - 1);
        QVERIFY(!w->txtLog->textCursor().hasSelection());
        QTRY_VERIFY(w->txtLog->viewport()->rect().contains(w->txtLog->cursorRect()));
        QVERIFY(bar->value() > 0);
        // Scrolled away with the caret still at the end: the next entry brings the end back.
        bar->setValue(0);
        w->AddLog("ещё одна");
        QTRY_VERIFY(w->txtLog->viewport()->rect().contains(w->txtLog->cursorRect()));
        QCOMPARE(w->txtLog->textCursor().position(), w->txtLog->document()->characterCount() - 1);
        w->cmdClear->click();
        QCOMPARE(w->txtLog->textCursor().position(), 0);
    }

    void chatInputHoldsAThousand()
    {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        w->txtIn->setFocus();
        QTest::keyClicks(w->txtIn, QString(998, u'z'));
        QTest::keyClicks(w->txtIn, "abcd");
        QCOMPARE(w->txtIn->Text().size(), 1000);
        QVERIFY(w->txtIn->Text().endsWith("zab"));
        QTest::keyClick(w->txtIn, Qt::Key_Return);
        QCOMPARE(w->txtIn->Text().size(), 1000);
        // Pasting fills what room there is; a selection it replaces counts as room.
        w->txtIn->clear();
        QTest::keyClicks(w->txtIn, "12345");
        QApplication::clipboard()->setText(QString(2000, u'ж'));
        w->txtIn->paste();
        QCOMPARE(w->txtIn->Text(), "12345" + QString(995, u'ж'));
        w->txtIn->selectAll();
        QApplication::clipboard()->setText("вставка");
        w->txtIn->paste();
        QCOMPARE(w->txtIn->Text(), QString("вставка"));
        QTest::keyClick(w->txtIn, Qt::Key_Backspace);
        QCOMPARE(w->txtIn->Text(), QString("вставк"));
    }

    // An assistive tool sets the text without a key: what does not fit is cut as from a paste,
    // and every key that shortens the box still does. A key cut back leaves the text as it
    // stood, a no-break space too.
    void chatInputSetByAnAssistiveTool()
    {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        w->txtIn->setFocus();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w->txtIn);
        QVERIFY(face && face->editableTextInterface());
        face->setText(QAccessible::Value, QString(1100, u'x'));
        QCOMPARE(w->txtIn->Text(), QString(1000, u'x'));
        w->txtIn->moveCursor(QTextCursor::End);
        QTest::keyClick(w->txtIn, Qt::Key_Backspace);
        QTest::keyClick(w->txtIn, Qt::Key_Backspace);
        QCOMPARE(w->txtIn->Text().size(), 998);
        QTest::keyClick(w->txtIn, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w->txtIn, Qt::Key_Delete);
        QCOMPARE(w->txtIn->Text(), QString());
        face->editableTextInterface()->insertText(0, "ab\ncd" + QString(1200, u'y'));
        QCOMPARE(w->txtIn->Text(), "ab\r\ncd" + QString(994, u'y'));

        const QString full = QString(999, u'z') + QChar(0xA0);
        w->txtIn->setPlainText(full);
        w->txtIn->moveCursor(QTextCursor::End);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("\tz"));
        QApplication::sendEvent(w->txtIn, &key);
        QCOMPARE(w->txtIn->Text(), full);
        QTest::keyClick(w->txtIn, Qt::Key_Home);
        QTest::keyClick(w->txtIn, Qt::Key_Delete);
        QCOMPARE(w->txtIn->Text(), full.mid(1));
    }

    // The limit is on the bytes that are sent, where a line break is "\r\n" and a character
    // outside the code page one '?': nothing typed with any modifier, pasted or dropped gets
    // past it, and nothing within it is refused.
    void chatInputLimitCountsWhatIsSent_data()
    {
        QTest::addColumn<int>("filled");      // that many 'z' first
        QTest::addColumn<QString>("action");  // what comes then
        QTest::addColumn<int>("sentLength");  // the bytes Text() is sent as, after
        QTest::newRow("Alt+q on a full box") << 1000 << "alt" << 1000;
        QTest::newRow("Ctrl+q on a full box") << 1000 << "ctrl" << 1000;
        QTest::newRow("Enter with one left") << 999 << "enter" << 999;
        QTest::newRow("Enter with two left") << 998 << "enter" << 1000;
        QTest::newRow("Shift+Enter with one left") << 999 << "shift-enter" << 999;
        QTest::newRow("a tab and a letter on a full box") << 1000 << "tab-text" << 1000;
        QTest::newRow("paste of breaks") << 990 << "paste" << 1000;
        QTest::newRow("drop of breaks") << 990 << "drop" << 1000;
        QTest::newRow("paste of 600 emoji") << 0 << "paste-emoji" << 600;
        QTest::newRow("paste of 1200 emoji") << 0 << "paste-emoji-long" << 1000;
        QTest::newRow("an emoji key with one left") << 999 << "emoji-key" << 1000;
        QTest::newRow("paste of CJK on 400") << 400 << "paste-cjk" << 1000;
    }
    void chatInputLimitCountsWhatIsSent()
    {
        QFETCH(int, filled);
        QFETCH(QString, action);
        QFETCH(int, sentLength);
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        w->txtIn->setFocus();
        w->txtIn->setPlainText(QString(filled, u'z'));
        w->txtIn->moveCursor(QTextCursor::End);
        const QString lines = "a\r\nb\nc\rd\r\ne";  // four breaks of three kinds
        if (action == "alt" || action == "ctrl") {
            for (int i = 0; i < 5; ++i)
                QTest::keyClick(w->txtIn, Qt::Key_Q, action == "alt" ? Qt::AltModifier : Qt::ControlModifier);
        } else if (action == "enter") {
            QTest::keyClick(w->txtIn, Qt::Key_Return);
        } else if (action == "shift-enter") {
            QTest::keyClick(w->txtIn, Qt::Key_Return, Qt::ShiftModifier);
        } else if (action == "tab-text") {  // a key whose text starts with no printable character
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("\tz"));
            QApplication::sendEvent(w->txtIn, &key);
        } else if (action == "paste") {
            QApplication::clipboard()->setText(lines);
            w->txtIn->paste();
        } else if (action.startsWith("paste-")) {
            const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
            QApplication::clipboard()->setText(action == "paste-emoji"     ? emoji.repeated(600)
                                                   : action == "paste-cjk" ? QString(900, QChar(0x4E2D))
                                                                           : emoji.repeated(1200));
            w->txtIn->paste();
        } else if (action == "emoji-key") {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x98\x80"));
            QApplication::sendEvent(w->txtIn, &key);
        } else {
            QMimeData data;
            data.setText(lines);
            const QPoint at = w->txtIn->viewport()->rect().bottomRight() - QPoint(2, 2);  // after the text
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w->txtIn->viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w->txtIn->viewport(), &move);
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w->txtIn->viewport(), &drop);
        }
        QCOMPARE(protocol::Frame(w->txtIn->Text()).size() - 1, sentLength);
        if (action == "paste" || action == "drop")
            QVERIFY(w->txtIn->Text().contains("a\r\nb\r\nc\r\nd"));  // the last break would need 2 more
    }

    // Esc with the games list open closes the list and gives the box back what was typed; only
    // the next Esc is the window's, and closes it.
    void escapeClosesTheGamesListFirst()
    {
        TestWindow w(0, nullptr, true);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        auto* games = qobject_cast<GamesCompleter*>(w->txtIp->completer());
        QVERIFY(games);
        games->SetGames({{"Петя — 10.0.0.5", "10.0.0.5"}, {"Вася — 10.0.0.6", "10.0.0.6"}});
        w->txtIp->setFocus();
        w->txtIp->setText("10.0");
        QTest::keyClick(w->txtIp, Qt::Key_Down);
        QTRY_VERIFY(games->popup()->isVisible());
        QTest::keyClick(games->popup(), Qt::Key_Down);
        QCOMPARE(w->txtIp->text(), QString("10.0.0.5"));  // a row's address shows while moving
        QTest::keyClick(games->popup(), Qt::Key_Escape);
        QTRY_VERIFY(!games->popup()->isVisible());
        QVERIFY(w->isVisible());
        QCOMPARE(w->txtIp->text(), QString("10.0"));
        QTest::keyClick(w->txtIp, Qt::Key_Escape);
        QTRY_VERIFY(w->isHidden());
    }

    // A guest's knock on the desktop: the nickname cannot bring markup into the notification,
    // nor fill it.
    void knockNotificationIsPlainAndShort()
    {
        QCOMPARE(Attention::KnockBody("Петя"), QString("С вами хочет порубиться Петя"));
        QCOMPARE(Attention::KnockBody("<b>A&B</b>"), QString("С вами хочет порубиться &lt;b&gt;A&amp;B&lt;/b&gt;"));
        QCOMPARE(Attention::KnockBody(QString(100, u'ж')), "С вами хочет порубиться " + QString(64, u'ж') + "…");
    }

    // Who has the keyboard, as the prompt asks before it opens: ours are 0x40 and 0x41 under the
    // root 0x10; 0x99 is another program's.
    void keyboardHolder_data()
    {
        QTest::addColumn<std::optional<uint32_t>>("active");
        QTest::addColumn<std::vector<uint32_t>>("focus");
        QTest::addColumn<KeyboardHolder>("holder");
        using V = std::vector<uint32_t>;
        using A = std::optional<uint32_t>;
        QTest::newRow("manager: none active") << A(0) << V{} << KeyboardHolder::Nobody;
        QTest::newRow("manager: ours active") << A(0x41) << V{} << KeyboardHolder::ThisProgram;
        QTest::newRow("manager: another active") << A(0x99) << V{} << KeyboardHolder::AnotherApplication;
        QTest::newRow("manager: the root") << A(0x10) << V{} << KeyboardHolder::Nobody;
        QTest::newRow("manager: its word over the focus")
            << A(0x99) << V{0x40, 0x10} << KeyboardHolder::AnotherApplication;
        QTest::newRow("no manager: focus None or PointerRoot") << A() << V{} << KeyboardHolder::Nobody;
        QTest::newRow("no manager: the root") << A() << V{0x10} << KeyboardHolder::Nobody;
        QTest::newRow("no manager: ours") << A() << V{0x40, 0x10} << KeyboardHolder::ThisProgram;
        QTest::newRow("no manager: a child of ours") << A() << V{0x77, 0x41, 0x10} << KeyboardHolder::ThisProgram;
        QTest::newRow("no manager: another's child")
            << A() << V{0x77, 0x99, 0x10} << KeyboardHolder::AnotherApplication;
    }
    void keyboardHolder()
    {
        QFETCH(std::optional<uint32_t>, active);
        QFETCH(std::vector<uint32_t>, focus);
        QFETCH(KeyboardHolder, holder);
        QCOMPARE(JudgeKeyboardHolder(active, focus, 0x10, {0x40, 0x41}), holder);
    }

    // A Ctrl+Enter that does not send (nothing connected) reaches the box as a line break, and
    // the enable rule runs on it as on any edit.
    void ctrlEnterThatDoesNotSendBreaksTheLine()
    {
        Window w;
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        w->txtIn->setFocus();
        QTest::keyClicks(w->txtIn, "ab");
        QSignalSpy changes(w->txtIn, &QPlainTextEdit::textChanged);
        QTest::keyClick(w->txtIn, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(w->txtIn, "c");
        QCOMPARE(w->txtIn->Text(), QString("ab\r\nc"));
        QCOMPARE(changes.count(), 2);
        QVERIFY(!w->cmdSend->isEnabled());
    }
};

QTEST_MAIN(tst_window)
#include "tst_window.moc"
