// Meeting a friend through a public host by a code. A raw listener plays the public host, and
// through the same socket the friend once joined: the window dials it, and every byte either
// way is the test's own. Last, two windows meet through the real public host.
#include "BotProcess.h"
#include "TestSupport.h"
#include "WireMessage.h"
#include "window/ChatInput.h"
#include "window/DialTarget.h"
#include "window/LogBox.h"
#include "window/frmMain.h"
#include "core/StreamSocket.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int kPort = 23501;

// The public host's end of the window's connection. It holds the port before the window starts,
// so that the window, unable to listen, dials it as a second copy on one machine does; once it
// has taken the connection it lets the port go, and the window listens on it again after.
struct PublicHost {
    QTcpServer server;
    QTcpSocket* conn = nullptr;
    QByteArray received;
    PublicHost() { server.listen(QHostAddress::Any, kPort); }
    bool Accept()
    {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }))
            return false;
        conn = server.nextPendingConnection();
        server.close();
        QObject::connect(conn, &QTcpSocket::readyRead, conn, [this] { received += conn->readAll(); });
        received += conn->readAll();
        return true;
    }
    void Send(const QByteArray& bytes)
    {
        conn->write(bytes);
        conn->flush();
    }
    bool WaitFor(const QByteArray& bytes, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return received.contains(bytes); }, ms);
    }
    bool WaitForClose(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return conn->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
};

// A window with its nickname and «IP:» set, its log emptied, on a clock at 18:07.
struct Player : TestWindow {
    Player(const QString& nick, const QString& ip, int stillWaitingMs = 0)
        : TestWindow(kPort, nullptr, false, stillWaitingMs)
    {
        w->txtNick->setText(nick);
        w->txtIp->setText(ip);
        clock.time = QTime(18, 7, 0);
        w->cmdClear_Click();
    }
};

// Plays cells in turn, starting with the side that holds X, and waits for each move to land.
bool Play(frmMain* first, frmMain* second, const QList<int>& cells)
{
    for (int cell : cells) {
        if (!first->CanMove)
            return false;
        first->cmdC[cell]->click();
        if (!QTest::qWaitFor([&] { return second->CanMove; }))
            return false;
        std::swap(first, second);
    }
    return true;
}

QString Entry(const QString& text)
{
    return "\r\n\r\n 18:07 " + text;
}

const QString kCodeToGive = "Ждем друга. Пусть наберет в поле «IP:» и нажмет «Соединить»:\r\n";
const QString kNoMeetings = "Сервер 127.0.0.1 не проводит встреч по коду...";

// Everything a public host may say, sent by whoever is no public host.
const QByteArray kHostsWords = Wire("codABCDE-FGHJK") + Wire("joi203.0.113.9") + Wire("nomoff") + Wire("nomtaken")
    + Wire("liv") + Wire("wai") + Wire("meeABCDE-FGHJK");

}  // namespace

class tst_meetingwindow : public QObject {
    Q_OBJECT
private slots:
    void init() { ClearSettings(); }

    void whatTheAddressFieldNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("code");
        const int direct = int(DialTarget::Kind::Direct), wait = int(DialTarget::Kind::Wait),
                  meet = int(DialTarget::Kind::Meet);
        QTest::newRow("IPv4") << "192.0.2.1" << direct << "192.0.2.1"
                              << "";
        QTest::newRow("IPv6") << "::1" << direct << "::1"
                              << "";
        QTest::newRow("name, as typed") << " games.example.org" << direct << " games.example.org"
                                        << "";
        QTest::newRow("wait") << "@games.example.org" << wait << "games.example.org"
                              << "";
        QTest::newRow("wait, blanks") << " @ games.example.org " << wait << "games.example.org"
                                      << "";
        QTest::newRow("wait, no server") << "@" << wait << ""
                                         << "";
        QTest::newRow("meet") << "ABCDE-FGHJK@games.example.org" << meet << "games.example.org"
                              << "ABCDE-FGHJK";
        QTest::newRow("meet, as typed") << " abcde fghjk @192.0.2.1" << meet << "192.0.2.1"
                                        << "abcde fghjk";
        QTest::newRow("meet, IPv6") << "ABCDE-FGHJK@2001:db8::1" << meet << "2001:db8::1"
                                    << "ABCDE-FGHJK";
    }
    void whatTheAddressFieldNames()
    {
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(QString, code);
        const DialTarget t = ReadDialTarget(typed);
        QCOMPARE(int(t.kind), kind);
        QCOMPARE(t.host, host);
        QCOMPARE(t.code, code);
    }

    // The one who waits: "wai" instead of «inf», the code to give, the friend's address at the
    // join, and from there a match as any host's, the prompt naming the friend's address.
    void waitingForAFriend()
    {
        PublicHost host;
        Player waiting("Вася", "@127.0.0.1");
        waiting->cmdConnect->click();
        QVERIFY(host.Accept());
        QVERIFY(host.WaitFor(Wire("wai")));
        QTRY_COMPARE(waiting->lblInfo->text(), QString("Соединен. Ждем друга..."));
        QVERIFY(waiting->cmdStop->isEnabled());
        // Nobody to talk to yet: no line can be sent, and a new nickname stays here.
        waiting->txtIn->setPlainText("рано");
        QVERIFY(!waiting->cmdSend->isEnabled());
        waiting->txtNick->setText("Василий");
        host.Send(Wire("codABCDE-FGHJK"));
        QTRY_VERIFY(waiting.Log().endsWith(kCodeToGive + "ABCDE-FGHJK@127.0.0.1"));
        QCOMPARE(host.received, Wire("wai"));
        host.Send(Wire("joi198.51.100.7"));
        QTRY_VERIFY(waiting.Log().endsWith("Входящее от 198.51.100.7..."));
        QCOMPARE(waiting->lblInfo->text(), QString("Начните новую игру..."));
        QVERIFY(waiting->cmdSend->isEnabled());  // the line typed while waiting can go now
        // Once joined, the public host's words come from the friend: they are nothing.
        host.Send(kHostsWords + Wire(u"infПетя"));
        QVERIFY(host.WaitFor(Wire(u"in2Василий")));
        QCOMPARE(waiting.boxes.questions,
                 QStringList({"С вами хочет порубиться Петя (198.51.100.7). Принять соединение ???"}));
        QCOMPARE(host.received, Wire("wai") + Wire(u"in2Василий"));
        // The rest as any match.
        QCOMPARE(waiting->MyMark, QString("X"));
        waiting->cmdC[5]->click();
        QVERIFY(host.WaitFor(Wire("HOD5")));
        host.Send(Wire("HOD1"));
        QTRY_VERIFY(waiting->CanMove);
        waiting->txtIn->setPlainText("привет");
        waiting->cmdSend->click();
        QVERIFY(host.WaitFor(Wire(u"txtпривет")));
        host.Send(Wire(u"txtи тебе"));
        QTRY_VERIFY(waiting.Log().endsWith("Петя(18:07) :\r\nи тебе"));
        host.conn->disconnectFromHost();
        QTRY_VERIFY(waiting.Log().endsWith("Ожидание соединения..."));
        QCOMPARE(waiting.Log(),
                 Entry("Соединение с @127.0.0.1...") + Entry("Соединено...")
                     + Entry(kCodeToGive + "ABCDE-FGHJK@127.0.0.1") + Entry("Входящее от 198.51.100.7...")
                     + Entry("Вы играете с Петя ...") + "\r\n\r\nВасилий(18:07) :\r\nпривет"
                     + "\r\n\r\nПетя(18:07) :\r\nи тебе"
                     + "\r\n\r\n*** Статистика:\r\nВасилий с Петя\r\nВремя: 00:00:00\r\nМатчи: 0\r\n"
                       "Ничья: 0 раз(а)\r\nСчет: 0:0\r\n--------\r\nНИЧЬЯ..."
                     + Entry("Ожидание соединения..."));
        QCOMPARE(waiting->Sock->State(), int(StreamSocket::sckListening));
    }

    // The friend: its code on connecting, in its written form, nothing more until the join,
    // then «inf» as a guest's, and a line typed before can be sent.
    void meetingByTheCode()
    {
        PublicHost host;
        Player guest("Петя", "abcde fghjk@127.0.0.1");
        guest->cmdConnect->click();
        QVERIFY(host.Accept());
        QVERIFY(host.WaitFor(Wire("meeABCDE-FGHJK")));
        QTRY_COMPARE(guest->lblInfo->text(), QString("Соединен. Ищу друга по коду..."));
        guest->txtNick->setText("Пётр");
        guest->txtIn->setPlainText("рано");
        QVERIFY(!guest->cmdSend->isEnabled());
        QTest::qWait(300);  // anything else it sent would have come by now
        QCOMPARE(host.received, Wire("meeABCDE-FGHJK"));
        host.Send(Wire("joi"));
        QVERIFY(host.WaitFor(Wire(u"infПётр")));
        QVERIFY(guest->cmdSend->isEnabled());
        QCOMPARE(guest->lblInfo->text(), QString("Соединен. Ответ пользователя..."));
        host.Send(kHostsWords + Wire(u"in2Вася"));
        QTRY_COMPARE(guest->lblInfo->text(), QString("Пользователь согласился."));
        QCOMPARE(guest->MyMark, QString("O"));
        host.Send(Wire("HOD5"));
        QTRY_VERIFY(guest->CanMove);
        guest->cmdC[1]->click();
        QVERIFY(host.WaitFor(Wire("HOD1")));
        guest->cmdStop->click();
        QVERIFY(host.WaitForClose());
        QCOMPARE(host.received, Wire("meeABCDE-FGHJK") + Wire(u"infПётр") + Wire("HOD1"));
        QCOMPARE(guest.Log(),
                 Entry("Соединение с abcde fghjk@127.0.0.1...") + Entry("Соединено...") + Entry("Вы играете с Вася ...")
                     + "\r\n\r\n*** Статистика:\r\nПётр с Вася\r\nВремя: 00:00:00\r\nМатчи: 0\r\n"
                       "Ничья: 0 раз(а)\r\nСчет: 0:0\r\n--------\r\nНИЧЬЯ..."
                     + Entry("Ожидание соединения..."));
        QCOMPARE(guest->Sock->State(), int(StreamSocket::sckListening));
    }

    // The public host meets nobody: the window says why and ends the connection; whatever
    // followed in the same arrival is not heeded.
    void meetingNobody_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("entry");
        QTest::newRow("off, to the one who waits") << "@127.0.0.1" << Wire("nomoff") << kNoMeetings;
        QTest::newRow("off, to the friend") << "ABCDE-FGHJK@127.0.0.1" << Wire("nomoff") << kNoMeetings;
        QTest::newRow("unknown") << "ABCDE-FGHJK@127.0.0.1" << Wire("nomunknown")
                                 << "Такого кода нет: он набран с ошибкой, или друг уже не ждет...";
        QTest::newRow("taken") << "ABCDE-FGHJK@127.0.0.1" << Wire("nomtaken")
                               << "По этому коду уже соединились: код годится на одну встречу...";
    }
    void meetingNobody()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, answer);
        QFETCH(QString, entry);
        PublicHost host;
        Player p("Петя", typed);
        p->cmdConnect->click();
        QVERIFY(host.Accept());
        QVERIFY(QTest::qWaitFor([&] { return host.received.endsWith('\0'); }));
        host.Send(answer + Wire("joi192.0.2.1") + Wire(u"infЗлодей"));
        QVERIFY(host.WaitForClose());
        QTRY_COMPARE(p->Sock->State(), int(StreamSocket::sckListening));
        QCOMPARE(p.Log(),
                 Entry("Соединение с " + typed + "...") + Entry("Соединено...") + Entry(entry)
                     + Entry("Ожидание соединения..."));
        QVERIFY(p.boxes.questions.isEmpty() && p.boxes.warnings.isEmpty());
        QVERIFY(p->cmdConnect->isEnabled() && !p->cmdStop->isEnabled());
    }

    // A public host that says nothing (an old one, which ignores both introductions): given up
    // after ten seconds, well before it would take the silence for a stranger's.
    void noAnswerWithinTenSeconds_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("introduction");
        QTest::newRow("the one who waits") << "@127.0.0.1" << Wire("wai");
        QTest::newRow("the friend") << "ABCDE-FGHJK@127.0.0.1" << Wire("meeABCDE-FGHJK");
    }
    void noAnswerWithinTenSeconds()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, introduction);
        PublicHost host;
        Player p("Петя", typed);
        p->cmdConnect->click();
        QVERIFY(host.Accept());
        QElapsedTimer took;
        took.start();
        QVERIFY(host.WaitForClose(12000));
        QVERIFY2(took.elapsed() >= 9500, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(host.received, introduction);
        QTRY_VERIFY(p.Log().endsWith("Ожидание соединения..."));
        QCOMPARE(p.Log(),
                 Entry("Соединение с " + typed + "...") + Entry("Соединено...") + Entry(kNoMeetings)
                     + Entry("Ожидание соединения..."));
        QTRY_COMPARE(p->Sock->State(), int(StreamSocket::sckListening));
    }

    // The waiting ends by «Остановить игру», by the public host, or by the network; each time
    // the window listens again, and where it did not end it itself it says that waiting again
    // takes another «Соединить».
    void waitingEnds_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("warning");
        QTest::newRow("stopped") << 0 << ""
                                 << "";
        QTest::newRow("closed by the public host")
            << 1 << Entry("Сервер закончил ожидание. Чтобы ждать снова, нажмите «Соединить»...") << "";
        QTest::newRow("broken by the network") << 2
                                               << Entry("Сеть недоступна: проверьте подключение и адрес...")
                + Entry("Ожидание прервано. Чтобы ждать снова, нажмите «Соединить»...")
                                               << "Сеть недоступна: проверьте подключение и адрес.";
    }
    void waitingEnds()
    {
        QFETCH(int, how);
        QFETCH(QString, entries);
        QFETCH(QString, warning);
        PublicHost host;
        Player waiting("Вася", "@127.0.0.1");
        waiting->cmdConnect->click();
        QVERIFY(host.Accept());
        host.Send(Wire("codABCDE-FGHJK"));
        QTRY_VERIFY(waiting.Log().endsWith("ABCDE-FGHJK@127.0.0.1"));
        if (how == 0) {
            waiting->cmdStop->click();
        } else if (how == 1) {
            host.conn->disconnectFromHost();
        } else {
            // The socket's report of a route that has gone (a reset is the peer's close, and
            // loopback never drops): the Error event as the socket raises it.
            emit waiting->Sock->Error("Сеть недоступна: проверьте подключение и адрес");
        }
        QTRY_VERIFY(waiting.Log().endsWith("Ожидание соединения..."));
        QCOMPARE(waiting.Log(),
                 Entry("Соединение с @127.0.0.1...") + Entry("Соединено...")
                     + Entry(kCodeToGive + "ABCDE-FGHJK@127.0.0.1") + entries + Entry("Ожидание соединения..."));
        QCOMPARE(waiting.boxes.warnings, warning.isEmpty() ? QStringList() : QStringList({warning}));
        QVERIFY(host.WaitForClose());
        QTRY_COMPARE(waiting->Sock->State(), int(StreamSocket::sckListening));
    }

    // Until joined the waiting window says it is there, code or no code, and the host's
    // silence after the code is no reason to give up; once joined it says nothing of its own.
    void keepAliveWhileWaiting()
    {
        PublicHost host;
        Player waiting("Вася", "@127.0.0.1", 500);
        waiting->cmdConnect->click();
        QVERIFY(host.Accept());
        QElapsedTimer took;
        took.start();
        host.Send(Wire("codABCDE-FGHJK"));
        QTRY_VERIFY_WITH_TIMEOUT(host.received.count(Wire("liv")) >= 22, 15000);
        const qint64 expected = took.elapsed() / 500;
        QVERIFY(host.received.count(Wire("liv")) >= expected - 2 && host.received.count(Wire("liv")) <= expected + 1);
        QVERIFY(host.received.startsWith(Wire("wai") + Wire("liv")));
        QCOMPARE(host.received, Wire("wai") + Wire("liv").repeated(host.received.count(Wire("liv"))));
        QVERIFY(!waiting.Log().contains(kNoMeetings));
        QCOMPARE(waiting->Sock->State(), int(StreamSocket::sckConnected));
        host.Send(Wire("joi198.51.100.7"));
        QTRY_VERIFY(waiting.Log().endsWith("Входящее от 198.51.100.7..."));
        QTest::qWait(100);  // a keep-alive sent before the join is still on its way
        const QByteArray joined = host.received;
        QTest::qWait(1200);
        QCOMPARE(host.received, joined);
    }

    // A direct match, host or guest: whatever a public host may say is nothing from a peer.
    void peerCannotSpeakForAPublicHost_data()
    {
        QTest::addColumn<bool>("dialled");
        QTest::newRow("accepted") << false;
        QTest::newRow("dialled") << true;
    }
    void peerCannotSpeakForAPublicHost()
    {
        QFETCH(bool, dialled);
        if (dialled) {
            PublicHost peer;  // a raw peer that only listens
            Player guest("Вася", "127.0.0.1");
            guest->cmdConnect->click();
            QVERIFY(peer.Accept());
            QVERIFY(peer.WaitFor(Wire(u"infВася")));
            peer.Send(kHostsWords + Wire(u"in2Петя"));
            QTRY_COMPARE(guest->lblInfo->text(), QString("Пользователь согласился."));
            guest->txtNick->setText("Василий");
            QVERIFY(peer.WaitFor(Wire(u"in3Василий")));
            QCOMPARE(peer.received, Wire(u"infВася") + Wire(u"in3Василий"));
            QCOMPARE(guest.Log(),
                     Entry("Соединение с 127.0.0.1...") + Entry("Соединено...") + Entry("Вы играете с Петя ..."));
            QCOMPARE(guest->Sock->State(), int(StreamSocket::sckConnected));
        } else {
            Player host("Вася", "127.0.0.1");
            RawPeer peer(kPort);
            QVERIFY(peer.ConnectTo(host.w.get()));
            peer.Send(kHostsWords + Wire(u"infПетя"));
            QVERIFY(peer.WaitFor(Wire(u"in2Вася")));
            QCOMPARE(host.boxes.questions,
                     QStringList({"С вами хочет порубиться Петя (127.0.0.1). Принять соединение ???"}));
            QCOMPARE(peer.received, Wire(u"in2Вася"));
            QCOMPARE(host.Log(), Entry("Входящее от 127.0.0.1...") + Entry("Вы играете с Петя ..."));
            QCOMPARE(host->Sock->State(), int(StreamSocket::sckConnected));
        }
    }

    // The real public host between two windows: the code it gives brings the friend, the match
    // is a direct one's, and the code, once met, meets nobody else. The host holds the port, so
    // neither window listens, before or after.
    void twoWindowsThroughThePublicHost()
    {
        const int port = FreePort();
        const auto bot = StartHost(port, {"--no-announce"});
        QVERIFY(bot);
        TestWindow waiting(port), guest(port), late(port);
        for (TestWindow* p : {&waiting, &guest, &late}) {
            p->clock.time = QTime(18, 7, 0);
            (*p)->cmdClear_Click();
        }
        waiting->txtNick->setText("Вася");
        guest->txtNick->setText("Петя");
        late->txtNick->setText("Коля");
        waiting->txtIp->setText("@127.0.0.1");
        waiting->cmdConnect->click();
        QTRY_VERIFY(waiting.Log().contains(kCodeToGive));
        const QString given = waiting.Log().section("\r\n", -1);
        QVERIFY2(QRegularExpression("^[2-9A-HJKMNP-Z]{5}-[2-9A-HJKMNP-Z]{5}@127\\.0\\.0\\.1$").match(given).hasMatch(),
                 qPrintable(given));
        guest->txtIp->setText(given.toLower());
        guest->cmdConnect->click();
        QTRY_COMPARE(guest->lblInfo->text(), QString("Пользователь согласился."));
        QCOMPARE(waiting.boxes.questions,
                 QStringList({"С вами хочет порубиться Петя (127.0.0.1). Принять соединение ???"}));
        QVERIFY(Play(waiting.w.get(), guest.w.get(), {1, 4, 2, 5}));
        waiting->cmdC[3]->click();
        QTRY_COMPARE(guest->lblC2->text(), QString("1"));
        guest->txtNick->setText("Пётр");
        QTRY_COMPARE(waiting->lblNick2->text(), QString("Пётр"));
        guest->txtIn->setPlainText("ещё?");
        guest->cmdSend->click();
        QTRY_VERIFY(waiting.Log().endsWith("Пётр(18:07) :\r\nещё?"));

        late->txtIp->setText(given);
        late->cmdConnect->click();
        QTRY_VERIFY(late.Log().endsWith("Ожидание соединения..."));
        QCOMPARE(late.Log(),
                 Entry("Соединение с " + given + "...") + Entry("Соединено...")
                     + Entry("По этому коду уже соединились: код годится на одну встречу...")
                     + Entry("Ожидание соединения..."));

        guest->cmdStop->click();
        QTRY_VERIFY(waiting.Log().endsWith("Ожидание соединения..."));
        const QString block = "\r\nВремя: 00:00:00\r\nМатчи: 1\r\nНичья: 0 раз(а)\r\n";
        QCOMPARE(waiting.Log(),
                 Entry("Соединение с @127.0.0.1...") + Entry("Соединено...") + Entry(kCodeToGive + given)
                     + Entry("Входящее от 127.0.0.1...") + Entry("Вы играете с Петя ...")
                     + Entry("Вы выйграли у Петя...") + "\r\n\r\nПётр(18:07) :\r\nещё?"
                     + "\r\n\r\n*** Статистика:\r\nВася с Пётр" + block + "Счет: 1:0\r\n--------\r\nВЫ ВЫЙГРАЛИ !"
                     + Entry("Ожидание соединения..."));
        QCOMPARE(guest.Log(),
                 Entry("Соединение с " + given.toLower() + "...") + Entry("Соединено...")
                     + Entry("Вы играете с Вася ...") + Entry("Вася обыграл вас..") + "\r\n\r\nПётр(18:07) :\r\nещё?"
                     + "\r\n\r\n*** Статистика:\r\nПётр с Вася" + block + "Счет: 0:1\r\n--------\r\nВЫ ПРОИГРАЛИ !"
                     + Entry("Ожидание соединения..."));
        for (TestWindow* p : {&waiting, &guest, &late}) {
            QVERIFY((*p)->cmdConnect->isEnabled() && !(*p)->cmdStop->isEnabled());
            QVERIFY(p->boxes.warnings.isEmpty());
        }
    }
};

QTEST_MAIN(tst_meetingwindow)
#include "tst_meetingwindow.moc"
