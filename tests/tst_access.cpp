// The window without a mouse and as a screen reader reads it: the board by keyboard, and the
// accessible names of every control, the cells' names following the board.
#include "TestSupport.h"
#include "WireMessage.h"
#include "window/Accessibility.h"
#include "window/frmMain.h"
#include "core/CellNames.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/StreamSocket.h"

#include <QAccessible>
#include <QApplication>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int kPort = 23401;

QString Name(QObject* o)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QStringLiteral("<none>");
}

// A shown window with a raw peer that has been accepted: the window holds X and moves first.
struct Match : TestWindow {
    RawPeer peer{kPort};
    Match() : TestWindow(kPort) {}
    bool Start()
    {
        w->show();
        if (!QTest::qWaitForWindowActive(w.get()) || !peer.ConnectTo(w.get()))
            return false;
        Send(Wire(u"infПетя"));
        return QTest::qWaitFor([&] { return w->CanMove; });
    }
    void Send(const QByteArray& bytes) { peer.Send(bytes); }
    // Whether the peer got `bytes` within a short while; what it got is forgotten after.
    bool Got(const QByteArray& bytes, int ms = 2000)
    {
        const bool ok = peer.WaitFor(bytes, ms);
        peer.received.clear();
        return ok;
    }
};

}  // namespace

class tst_access : public QObject {
    Q_OBJECT
private slots:
    void init() { ClearSettings(); }

    void everyControlIsNamed()
    {
        TestWindow w(kPort);
        w->txtNick->setText("Вася");
        const QList<std::pair<QObject*, QString>> names = {
            {w->txtNick, "Ник"},
            {w->txtIp, "IP"},
            {w->txtLog, "Журнал"},
            {w->txtIn, "Сообщение для отправки"},
            {w->lblC1, "Ваш счет: 0"},
            {w->lblC2, "Счет противника: 0"},
            {w->lblNick1, "Ваш ник: Вася"},
            {w->lblNick2, "Ник противника: Игрок 2"},
            {w->cmdClear, "Clear Log"},
            {w->cmdSend, "Send"},
            {w->cmdStop, "Остановить игру"},
            {w->cmdConnect, "Соединить"},
            {w->cmdExit, "Выход"},
            {w->lblType, "Ждем-с соединения..."},
            {w->cmdC[1], "Клетка 1, верхняя левая: пусто"},
            {w->cmdC[5], "Клетка 5, центральная: пусто"},
            {w->cmdC[9], "Клетка 9, нижняя правая: пусто"},
        };
        for (const auto& [object, name] : names)
            QCOMPARE(Name(object), name);
        // The nickname boxes carry their captions as labels too.
        QAccessibleInterface* nick = QAccessible::queryAccessibleInterface(w->txtNick);
        const auto labelled = nick->relations(QAccessible::Label);  // the objects that are its label
        QVERIFY(std::any_of(labelled.begin(), labelled.end(),
                            [&](const auto& r) { return r.first->object() == w->Label1; }));
        // An empty nickname is still said to be whose it is.
        w->txtNick->setText("");
        QCOMPARE(Name(w->lblNick1), QString("Ваш ник: пусто"));
        w->lblNick2->setText("");
        QCOMPARE(Name(w->lblNick2), QString("Ник противника: пусто"));
    }

    void cellNamesFollowTheBoard()
    {
        // A place is its row and its column, the middle one "центральная".
        const QString rows[] = {"верхняя", "средняя", "нижняя"}, columns[] = {"левая", "средняя", "правая"};
        for (int n = 1; n <= 9; ++n)
            QCOMPARE(CellPlace(n), n == 5 ? QString("центральная") : rows[(n - 1) / 3] + ' ' + columns[(n - 1) % 3]);
        Match m;
        QVERIFY(m.Start());
        m->cmdC[5]->click();
        QCOMPARE(Name(m->cmdC[5]), QString("Клетка 5, центральная: крестик"));
        m.Send(Wire("HOD1"));
        QTRY_COMPARE(Name(m->cmdC[1]), QString("Клетка 1, верхняя левая: нолик"));
        // What a reader is told away from the focus: the window's one announcer.
        Announcer* told = m->findChild<Announcer*>();
        QVERIFY(told);
        QCOMPARE(told->Text(), QString("Ход противника: Клетка 1, верхняя левая: нолик. Ваш ход..."));
        QCOMPARE(Name(told), told->Text());
        // X wins with 5, 3, 7; the new game's board is empty again in words.
        m->cmdC[3]->click();
        m.Send(Wire("HOD2"));
        QTRY_VERIFY(m->CanMove);
        m->cmdC[7]->click();
        QCOMPARE(m->lblC1->text(), QString("1"));
        const QString empty[] = {
            "Клетка 1, верхняя левая: пусто", "Клетка 2, верхняя средняя: пусто", "Клетка 3, верхняя правая: пусто",
            "Клетка 4, средняя левая: пусто", "Клетка 5, центральная: пусто",     "Клетка 6, средняя правая: пусто",
            "Клетка 7, нижняя левая: пусто",  "Клетка 8, нижняя средняя: пусто",  "Клетка 9, нижняя правая: пусто",
        };
        for (int n = 1; n <= 9; ++n)
            QCOMPARE(Name(m->cmdC[n]), empty[n - 1]);
        QCOMPARE(Name(m->lblC1), QString("Ваш счет: 1"));
        // The next game is the peer's to open: a move that ends nothing says the turn line.
        m.Send(Wire("HOD9"));
        QTRY_COMPARE(Name(m->cmdC[9]), QString("Клетка 9, нижняя правая: крестик"));
        m.Send(Wire("cls"));  // ResetGame empties the board
        QTRY_COMPARE(m->lblType->text(), QString("Ждем-с соединения..."));
        QCOMPARE(Name(m->cmdC[9]), QString("Клетка 9, нижняя правая: пусто"));
    }

    void boardByKeyboard()
    {
        Match m;
        QVERIFY(m.Start());
        m->cmdClear->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->cmdClear));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->cmdC[1]));
        // The arrows move over the board as it is drawn and stop at its edges.
        const QList<std::pair<Qt::Key, int>> walk = {
            {Qt::Key_Left, 1}, {Qt::Key_Up, 1},   {Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_Right, 3},
            {Qt::Key_Down, 6}, {Qt::Key_Down, 9}, {Qt::Key_Down, 9},  {Qt::Key_Left, 8},  {Qt::Key_Up, 5},
        };
        for (const auto& [key, cell] : walk) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->cmdC[cell]));
        }
        // Tab and Shift+Tab leave the board, and Tab comes back to the cell it left.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->txtNick));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->cmdC[5]));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->cmdClear));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Space plays the focused cell as a click does; out of turn, nothing is sent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(m.Got(Wire("HOD5")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!m.Got(Wire("HOD6"), 300));
        QCOMPARE(m->cmdC[6]->text(), QString());
        m.Send(Wire("HOD1"));
        QTRY_VERIFY(m->CanMove);
        // A taken cell keeps the turn; Enter on a free one plays it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(m->CanMove);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QVERIFY(m.Got(Wire("HOD6")));
        QCOMPARE(m->cmdC[6]->text(), QString("X"));
        // The access keys work from a cell as from anywhere.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);  // &Clear Log
        QTRY_COMPARE(m.Log(), QString());
        // A click plays and leaves the focus where it was: a player typing goes on typing.
        m.Send(Wire("HOD2"));
        QTRY_VERIFY(m->CanMove);
        m->txtIn->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->txtIn));
        QTest::mouseClick(m->cmdC[9], Qt::LeftButton);
        QVERIFY(m.Got(Wire("HOD9")));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m->txtIn));
    }
};

QTEST_MAIN(tst_access)
#include "tst_access.moc"
