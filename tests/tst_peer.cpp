// A raw socket plays the peer and speaks exact bytes to one window.
#include "TestSupport.h"
#include "WireMessage.h"
#include "tests/ResidentMemory.h"
#include "window/MessageBoxes.h"
#include "window/frmMain.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/CodePage.h"
#include "core/StreamSocket.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPort = 23301;

struct Host : TestWindow {
    explicit Host(MessageBoxes* realBoxes = nullptr) : TestWindow(kPort, realBoxes) { w->txtNick->setText("Вася"); }
};

struct Peer : RawPeer {
    Peer() : RawPeer(kPort) {}
};

}  // namespace

class tst_peer : public QObject {
    Q_OBJECT
private slots:
    void init() { ClearSettings(); }

    void exactBytes()
    {
        Host host;
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        peer.Send(Wire("inf\xCF\xE5\xF2\xFF"));              // "Петя" in Windows-1251
        QVERIFY(peer.WaitFor(Wire("in2\xC2\xE0\xF1\xFF")));  // "Вася"
        QCOMPARE(host->lblNick2->text(), QString("Петя"));
        QCOMPARE(host.boxes.questions.value(0),
                 QString("С вами хочет порубиться Петя (127.0.0.1). Принять соединение ???"));
        peer.received.clear();
        host->cmdC[5]->click();
        QVERIFY(peer.WaitFor(Wire("HOD5")));
        QCOMPARE(peer.received, QByteArray("\x48\x4F\x44\x35\x00", 5));
        peer.received.clear();
        host->txtIn->setPlainText("Привет\r\nвсем №1");
        host->cmdSend->click();
        QVERIFY(peer.WaitFor(Wire("txt\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xE2\xF1\xE5\xEC \xB9\x31")));
        peer.received.clear();
        host->txtNick->setText("Ёж");
        QVERIFY(peer.WaitFor(Wire("in3\xA8\xE6")));
        peer.received.clear();
        // What the code page lacks goes as '?', an emoji as one, and a NUL inside a line cannot
        // end it early; the sender's log shows the line as the peer reads it.
        host->txtIn->setPlainText(QString("a") + QChar(0) + "cls\u4E2D" + QString::fromUtf8("\xF0\x9F\x98\x80"));
        host->cmdSend->click();
        QVERIFY(peer.WaitFor(Wire("txta?cls??")));
        QCOMPARE(peer.received, Wire("txta?cls??"));
        QVERIFY(host.Log().endsWith(":\r\na?cls??"));
        // A received line in Windows-1251, commands in any case, payloads untouched.
        peer.Send(Wire("TXT \xCF\xF0\xE8\xE2\xE5\xF2 ") + Wire("In3\xCA\xEE\xEB\xFF"));
        QTRY_VERIFY(host.Log().endsWith("\r\n\r\nПетя(18:05) :\r\n Привет "));
        QTRY_COMPARE(host->lblNick2->text(), QString("Коля"));
        peer.Send(Wire("hOd9"));
        QTRY_COMPARE(host->cmdC[9]->text(), QString("O"));
    }

    // A chat line leaves as txtIn holds it: a no-break space and a tab as themselves, the breaks
    // of Enter and of Shift+Enter as CR LF.
    void chatLineLeavesAsTyped()
    {
        Host host;
        host->show();
        QVERIFY(QTest::qWaitForWindowActive(host.w.get()));
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        host->txtIn->setFocus();
        QApplication::clipboard()->setText(QString("a") + QChar(0xA0) + "b\tc");
        host->txtIn->paste();
        QTest::keyClick(host->txtIn, Qt::Key_Return);
        QTest::keyClicks(host->txtIn, "d");
        QTest::keyClick(host->txtIn, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(host->txtIn, "e");
        host->cmdSend->click();
        QVERIFY(peer.WaitFor(Wire("txta\xA0"
                                  "b\tc\r\nd\r\ne")));
        QVERIFY(host.Log().endsWith(QString(":\r\na") + QChar(0xA0) + "b\tc\r\nd\r\ne"));
    }

    // A new connection starts with nothing of the last one's: bytes a peer left without their
    // terminator do not prefix the next peer's first message.
    void nextPeerStartsAfresh()
    {
        Host host;
        {
            Peer first;
            QVERIFY(first.ConnectTo(host.w.get()));
            first.Send("txtha");
            first.socket.disconnectFromHost();
            QTRY_VERIFY(host.Log().endsWith("Ожидание соединения..."));
        }
        QTRY_COMPARE(host->Sock->State(), int(StreamSocket::sckListening));
        Peer second;
        QVERIFY(second.ConnectTo(host.w.get()));
        second.Send(Wire(u"infПетя"));
        QTRY_COMPARE(host.boxes.questions.size(), 1);
        QCOMPARE(host.boxes.questions[0], QString("С вами хочет порубиться Петя (127.0.0.1). Принять соединение ???"));
        QVERIFY(!host.Log().contains("txtha"));
    }

    // However TCP cuts the stream, the same messages arrive; pieces that are no message do nothing.
    void framingOverTheWire()
    {
        Host host;
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        const QByteArray stream = Wire("in3\xCF\xE5\xF2\xFF") + Wire("txtone") + QByteArray(3, '\0') + Wire("ab")
            + Wire("xyzzy") + Wire("txt\xE4\xE2\xE0");
        for (char c : stream) {
            peer.Send(QByteArray(1, c));
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(host.Log().endsWith("Петя(18:05) :\r\nдва"));
        QVERIFY(host.Log().contains("Петя(18:05) :\r\none\r\n\r\nПетя(18:05) :\r\nдва"));
        // An over-long message without its end is dropped, and the next message still arrives.
        peer.Send("txt" + QByteArray(200 * 1024, 'z'));
        peer.Send(QByteArray(100, 'z') + Wire("") + Wire(u"txtпосле"));
        peer.Send(Wire("txt\xEF\xEE\xF1\xEB\xE5"));
        QTRY_VERIFY(host.Log().endsWith("Петя(18:05) :\r\nпосле"));
        QVERIFY(!host.Log().contains("zzzz"));
    }

    // A chat line that arrives while the prompt is open is logged at once; a second "inf" then
    // does nothing, nor anything after it in its arrival; on Yes the rest of the first arrival follows.
    void arrivalsWhileThePromptIsOpen()
    {
        Host host;
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        bool sawChat = false;
        host.boxes.onQuestion = [&](const QString&) {
            peer.Send(Wire(u"txtранний"));
            sawChat = QTest::qWaitFor([&] { return host.Log().endsWith("Игрок 2(18:05) :\r\nранний"); });
            peer.Send(Wire(u"txtперед") + Wire(u"infВторой") + Wire(u"txtпотерян"));
            sawChat = QTest::qWaitFor([&] { return host.Log().endsWith("перед"); }) && sawChat;
            peer.Send(Wire(u"txtпосле второго"));
            sawChat = QTest::qWaitFor([&] { return host.Log().endsWith("после второго"); }) && sawChat;
            return true;
        };
        peer.Send(Wire(u"infПетя") + Wire(u"txtпосле ответа"));
        QTRY_VERIFY(host.Log().endsWith("Петя(18:05) :\r\nпосле ответа"));
        QVERIFY(sawChat);
        QCOMPARE(host.boxes.questions.size(), 1);
        QVERIFY(!host.Log().contains("потерян"));
        QVERIFY(host.Log().contains("Игрок 2(18:05) :\r\nпосле второго"));
        QCOMPARE(host->lblInfo->text(), QString("Играем !!!"));
        QVERIFY(!host->Asking);
    }

    void noDropsTheRestOfItsArrival()
    {
        Host host;
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        host.boxes.onQuestion = [](const QString&) { return false; };
        peer.Send(Wire(u"infПетя") + Wire(u"txtпотерян"));
        QVERIFY(peer.WaitFor(Wire("noc\xC2\xE0\xF1\xFF")));
        QTRY_VERIFY(host.Log().endsWith("Вы отказались..."));
        QVERIFY(!host.Log().contains("потерян"));
        QCOMPARE(host->Sock->State(), int(StreamSocket::sckConnected));  // open until the guest's "cls"
        peer.Send(Wire("cls"));
        QVERIFY(peer.WaitForClose());
        QTRY_COMPARE(host->Sock->State(), int(StreamSocket::sckListening));
    }

    void guestLeavesWhileThePromptIsOpen()
    {
        Host host;
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        bool leftUnderThePrompt = false;
        host.boxes.onQuestion = [&](const QString&) {
            peer.socket.disconnectFromHost();
            leftUnderThePrompt = QTest::qWaitFor([&] { return host->Sock->State() == StreamSocket::sckListening; });
            return true;
        };
        peer.Send(Wire(u"infПетя"));
        QTRY_COMPARE(host->lblInfo->text(), QString("Играем !!!"));
        QVERIFY(leftUnderThePrompt);
        QCOMPARE(host->Sock->State(), int(StreamSocket::sckListening));
        QVERIFY(host.Log().contains("Ожидание соединения...\r\n\r\n 18:05 Вы играете с Петя ..."));
        QCOMPARE(host->GameCount, 1);
    }

    // The answer applies to the guest it was asked about: one that knocked after it had gone,
    // while the prompt was open, is sent no answer meant for another, and may knock again.
    void staleAnswerGoesToNobodyElse_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Да") << true;
        QTest::newRow("Нет") << false;
    }
    void staleAnswerGoesToNobodyElse()
    {
        QFETCH(bool, yes);
        Host host;
        Peer first, second;
        QVERIFY(first.ConnectTo(host.w.get()));
        bool replaced = false;
        host.boxes.onQuestion = [&](const QString&) {
            first.socket.disconnectFromHost();
            replaced = QTest::qWaitFor([&] { return host->Sock->State() == StreamSocket::sckListening; })
                && second.ConnectTo(host.w.get());
            second.Send(Wire(u"infЗлодей"));
            QTest::qWait(100);  // its introduction reaches the window, which is still asking
            return yes;
        };
        first.Send(Wire(u"infДруг"));
        QTRY_VERIFY(replaced);
        QVERIFY(second.WaitForClose());
        QCOMPARE(second.received, QByteArray());
        QCOMPARE(host->lblNick2->text(), QString("Игрок 2"));
        QCOMPARE(host->GameCount, 0);
        QTRY_COMPARE(host->Sock->State(), int(StreamSocket::sckListening));
        // Knocking again, it is asked about under its own name.
        host.boxes.onQuestion = [](const QString&) { return true; };
        Peer again;
        QVERIFY(again.ConnectTo(host.w.get()));
        again.Send(Wire(u"infЗлодей"));
        QVERIFY(again.WaitFor(Wire(u"in2Вася")));
        QCOMPARE(host.boxes.questions.last(),
                 QString("С вами хочет порубиться Злодей (127.0.0.1). Принять соединение ???"));
        QCOMPARE(host->lblNick2->text(), QString("Злодей"));
    }

    // Knocks faster than a person's are turned away at the door, with one entry for all of
    // them: the window does not grow with a flood, and the next honest guest is asked as usual.
    void dialFloodIsShedAtTheDoor()
    {
        Host host;
        host.boxes.onQuestion = [](const QString&) { return false; };
        const qint64 before = ResidentKb();
        std::atomic<int> dialled{0};
        std::atomic<bool> done{false};
        QElapsedTimer took;
        took.start();
        std::thread flood([&] {
            // 4 020 dials that reach the window, each "inf" and a close, as fast as it takes them.
            while (dialled < 4020 && took.elapsed() < 60000) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(kPort);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // The kernel's queue fills faster than the window takes dials in: a dial that
                // would wait for the retry a second later is given up and made again.
                const timeval patience{0, 100000};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    ::send(fd, "infX", 5, MSG_NOSIGNAL);
                    ++dialled;
                }
                ::close(fd);
            }
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 70000);
        flood.join();
        QCOMPARE(dialled.load(), 4020);
        QTRY_COMPARE_WITH_TIMEOUT(host->Sock->State(), int(StreamSocket::sckListening), 10000);
        QCoreApplication::processEvents();  // the dials still queued are handled
        QCoreApplication::sendPostedEvents();
        const qint64 grown = ResidentKb() - before;
#ifndef VIHTOL_SANITIZED  // the sanitizer's quarantine keeps what the window frees
        QVERIFY2(grown < 4 * 1024, qPrintable(QString("grew by %1 KB").arg(grown)));
#else
        Q_UNUSED(grown);
#endif
        // Let in: the first few, then two a second.
        const qsizetype letIn = host.Log().count("Входящее от");
        // As a person may: five dials at once, then two a second.
        QVERIFY2(letIn <= 5 + 2 * (took.elapsed() / 1000 + 1), qPrintable(QString::number(letIn)));
        QCOMPARE(host.Log().count("Отклонено слишком частых соединений: 1"),
                 1);  // the first, at once; the rest in a minute
        // A second later the same address is a person again.
        QTest::qWait(1100);
        const qsizetype asked = host.boxes.questions.size();
        Peer guest;
        QVERIFY(guest.ConnectTo(host.w.get()));
        guest.Send(Wire(u"infЧестный"));
        QTRY_COMPARE(host.boxes.questions.size(), asked + 1);
    }

    void clsThenChatInOneArrival()
    {
        Host host;
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        peer.Send(Wire(u"infПетя"));
        QTRY_COMPARE(host->lblInfo->text(), QString("Играем !!!"));
        peer.Send(Wire("cls") + Wire(u"txtещё"));
        QVERIFY(peer.WaitForClose());
        QTRY_VERIFY(host.Log().endsWith("Ожидание соединения...\r\n\r\nИгрок 2(18:05) :\r\nещё"));
        QVERIFY(host.Log().contains("*** Статистика:\r\nВася с Петя\r\n"));
    }

    void refusalNoticeAndItsAnswer()
    {
        Host guest;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, kPort + 1));
        guest->txtIp->setText("127.0.0.1");
        // The guest connects out to this test's own listener on the next port.
        guest->Sock->Close();
        QVERIFY(guest->Sock->Connect("127.0.0.1", kPort + 1));
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* h = server.nextPendingConnection();
        QByteArray got;
        connect(h, &QTcpSocket::readyRead, h, [&] { got += h->readAll(); });
        QTRY_VERIFY(got.startsWith(Wire("inf\xC2\xE0\xF1\xFF")));
        int notices = 0;
        bool answeredUnderTheNotice = false;
        guest.boxes.onWarning = [&](const QString&) {
            // A second "noc" under the open notice answers again but opens no second box.
            if (++notices == 1) {
                h->write(Wire(u"nocКоля"));
                answeredUnderTheNotice = QTest::qWaitFor([&] { return got.count(Wire("cls")) == 2; });
            }
        };
        h->write(Wire("noc\xCA\xEE\xEB\xFF"));
        QTRY_COMPARE(got.count(Wire("cls")), 2);
        QVERIFY(answeredUnderTheNotice);
        QCOMPARE(guest.boxes.warnings, QStringList({"Пользователь Коля отказался."}));
        QTRY_VERIFY(guest.Log().endsWith("Пользователь Коля отказался..."));
        QCOMPARE(guest->lblInfo->text(), QString("Отказ пользователя...."));
        h->close();
        QTRY_COMPARE(guest->lblInfo->text(), QString("Начните новую игру..."));
    }

    // What a peer sends is shown as text, never as markup: the accept prompt shows the characters.
    void peerTextIsPlainText()
    {
        QtMessageBoxes realBoxes;
        Host host(&realBoxes);
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        const QString nick = R"(<img src="/dev/zero"><a href="http://x">x</a>)";
        QString shown;
        bool plain = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                plain = box->textFormat() == Qt::PlainText && box->windowTitle() == "Вихтоль";
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "Да")
                        b->click();
            }
        });
        poll.start(20);
        peer.Send(Wire("inf" + nick.toLatin1()));
        peer.Send(Wire("in3" + nick.toLatin1()));
        QVERIFY(peer.WaitFor("in2"));
        QCOMPARE(shown, QString("С вами хочет порубиться %1 (127.0.0.1). Принять соединение ???").arg(nick));
        QVERIFY(plain);
        QTRY_COMPARE(host->lblNick2->text(), nick);
        QCOMPARE(host->lblNick2->textFormat(), Qt::PlainText);
        QCOMPARE(host->lblInfo->text(), QString("Играем !!!"));
    }

    // What was handed to SendData before Close reaches the peer before the peer sees the close,
    // also when much of it is still queued: at cmdStop and at shut-down.
    void sentBeforeTheCloseArrives_data()
    {
        QTest::addColumn<bool>("shutDown");
        QTest::newRow("cmdStop") << false;
        QTest::newRow("shut-down") << true;
    }
    void sentBeforeTheCloseArrives()
    {
        QFETCH(bool, shutDown);
        Host host;
        Peer peer;
        QVERIFY(peer.ConnectTo(host.w.get()));
        const QString line(1000, u'ж');
        for (int i = 0; i < 3000; ++i)
            host->SendData("txt" + line);
        host->txtIn->setPlainText("последняя");
        host->cmdSend->click();
        if (shutDown) {
            host->close();
            host->WaitForFlush();
        } else {
            host->cmdStop->click();
        }
        QVERIFY(peer.WaitForClose());
        peer.received += peer.socket.readAll();
        QCOMPARE(peer.received.count(Wire("txt" + codepage::Encode(line))), 3000);
        QVERIFY(peer.received.endsWith(Wire(u"txtпоследняя")));
    }

    void thirdCopyIsNotAccepted()
    {
        Host host;
        Peer first;
        QVERIFY(first.ConnectTo(host.w.get()));
        QTcpSocket third;
        third.connectToHost("127.0.0.1", kPort);
        QVERIFY(!third.waitForConnected(2000)
                || QTest::qWaitFor([&] { return third.state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(host->Sock->State(), int(StreamSocket::sckConnected));
        first.Send(Wire(u"in3Первый"));
        QTRY_COMPARE(host->lblNick2->text(), QString("Первый"));
    }
};

QTEST_MAIN(tst_peer)
#include "tst_peer.moc"
