// Two windows meeting through the public host by a code, played by raw peers against the real
// executable: the one who waits is given a code, its friend brings it, and from the join on
// each hears exactly what the other sends.
#include "BotProcess.h"
#include "ResidentMemory.h"
#include "tests/LoopbackDial.h"

#include <QRegularExpression>
#include <QtTest>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QRegularExpression kCode("^cod([2-9A-HJKMNP-Z]{5}-[2-9A-HJKMNP-Z]{5})$");

std::unique_ptr<Peer> Dial(int port, const QString& from = "127.0.0.1")
{
    return FromAddress(from, port);
}

// One who waits, given its code.
struct Waiting {
    std::unique_ptr<Peer> peer;
    QString code;
};

Waiting Wait(int port, const QString& from = "127.0.0.1")
{
    Waiting w{Dial(port, from), {}};
    if (!w.peer)
        return w;
    w.peer->Send(Wire(QByteArray("wai")));
    const std::optional<QString> answer = w.peer->Next();
    const QRegularExpressionMatch m = kCode.match(answer.value_or(QString()));
    if (m.hasMatch())
        w.code = m.captured(1);
    return w;
}

// What a peer receives until `bytes` have come, or the time is up.
QByteArray Receive(QTcpSocket* socket, qsizetype bytes, int ms = 5000)
{
    QByteArray got;
    const bool whole = QTest::qWaitFor(
        [&] {
            got += socket->readAll();
            return got.size() >= bytes;
        },
        ms);
    Q_UNUSED(whole);  // the caller compares what came
    return got;
}

}  // namespace

class tst_meetings : public QObject {
    Q_OBJECT
private slots:
    // Pairs met whichever worker each end lands on; the one who waits is told the friend's
    // address; from the join each hears the other's bytes exactly, and nothing of the host's.
    void friendsMeetByCode_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("one worker") << 1;
        QTest::newRow("four workers") << 4;
    }
    void friendsMeetByCode()
    {
        QFETCH(int, workers);
        const int port = FreePort();
        auto bot = StartHost(port, {"--no-announce", "--workers", QString::number(workers)});
        QVERIFY(bot);
        constexpr int kPairs = 40;
        std::vector<Waiting> waiting;
        QSet<QString> codes;
        for (int i = 0; i < kPairs; ++i) {
            waiting.push_back(Wait(port));
            QVERIFY(!waiting.back().code.isEmpty());
            codes.insert(waiting.back().code);
        }
        QCOMPARE(codes.size(), kPairs);  // each its own
        std::vector<std::unique_ptr<Peer>> friends;
        for (int i = 0; i < kPairs; ++i) {
            auto f = Dial(port, "127.0.0.7");
            QVERIFY(f);
            // Typed as a person may: in lower case, without the separator.
            f->Send(Wire(QString("mee") + waiting[size_t(i)].code.toLower().remove('-')));
            QCOMPARE(f->Next().value_or("none"), QString("joi"));
            QCOMPARE(waiting[size_t(i)].peer->Next().value_or("none"), QString("joi127.0.0.7"));
            friends.push_back(std::move(f));
        }
        for (int i = 0; i < kPairs; ++i) {
            // Whatever either sends, as it is: messages, a message cut in two, bytes of no message.
            QTcpSocket* host = waiting[size_t(i)].peer->socket;
            QTcpSocket* guest = friends[size_t(i)]->socket;
            disconnect(host, nullptr, nullptr, nullptr);
            disconnect(guest, nullptr, nullptr, nullptr);
            const QByteArray toHost = Wire(u"infГость") + QByteArray("HOD5\0txtпол", 11);
            guest->write(toHost);
            QCOMPARE(Receive(host, toHost.size()), toHost);
            const QByteArray toGuest = Wire(u"in2Хозяин") + QByteArray(3000, 'x') + Wire(QByteArray("cls"));
            host->write(toGuest);
            QCOMPARE(Receive(guest, toGuest.size()), toGuest);
        }
        // The end of one ends the other.
        friends.front()->socket->disconnectFromHost();
        QVERIFY(waiting.front().peer->WaitForClose());
        // No code reaches the report: a reader of the journal could join with it.
        for (const QString& code : codes)
            QVERIFY2(!bot->Out().contains(code), qPrintable(code));
        QVERIFY(bot->WaitForOutput("Встреча с другом"));
    }

    // A code that meets nobody is told why, and the connection closed; a host without
    // meetings says so to both.
    void codesThatMeetNobody()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--no-announce"});
        QVERIFY(bot);
        auto refused = [&](const QString& typed) {
            auto f = Dial(port);
            f->Send(Wire(QString("mee") + typed));
            const QString answer = f->Next().value_or("none");
            return f->WaitForClose() ? answer : QString("not closed: ") + answer;
        };
        QCOMPARE(refused("22222-22222"), QString("nomunknown"));  // never given
        QCOMPARE(refused("not a code"), QString("nomunknown"));
        // Met once: taken for anyone after.
        Waiting met = Wait(port);
        auto f = Dial(port);
        f->Send(Wire(QString("mee") + met.code));
        QCOMPARE(f->Next().value_or("none"), QString("joi"));
        QCOMPARE(refused(met.code), QString("nomtaken"));
        // Its waiting ended: the code with it.
        Waiting gone = Wait(port);
        gone.peer->socket->disconnectFromHost();
        QVERIFY(bot->WaitForOutput("Больше не ждет друга"));
        QCOMPARE(refused(gone.code), QString("nomunknown"));
        // The computer still plays whoever introduces itself.
        Honest honest;
        QVERIFY(honest.Join(port));

        const int offPort = FreePort();
        auto off = StartHost(offPort, {"--no-announce", "--no-meetings"});
        QVERIFY(off);
        auto w = Dial(offPort);
        w->Send(Wire(QByteArray("wai")));
        QCOMPARE(w->Next().value_or("none"), QString("nomoff"));
        QVERIFY(w->WaitForClose());
        auto m = Dial(offPort);
        m->Send(Wire(QString("mee") + met.code));
        QCOMPARE(m->Next().value_or("none"), QString("nomoff"));
    }

    // A source that tries codes faster than people mistype them is refused for a while; one
    // typo never is, and the carrier's other players still wait and meet.
    void guessingIsPunished()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--no-announce", "--penalty", "30"});
        QVERIFY(bot);
        Waiting player = Wait(port, "127.0.0.3");
        QVERIFY(!player.code.isEmpty());
        for (int i = 0; i < 10; ++i) {
            auto g = Dial(port, "127.0.0.3");
            g->Send(Wire(QString("mee22222-2222%1").arg(i + 2)));
            QCOMPARE(g->Next().value_or("none"), QString("nomunknown"));
        }
        auto eleventh = Dial(port, "127.0.0.3");
        eleventh->Send(Wire(QByteArray("mee33333-33333")));
        QVERIFY(eleventh->WaitForClose());
        QVERIFY(bot->WaitForOutput("подбирает коды встреч"));
        // Refused at the door now, from that source alone.
        auto later = Dial(port, "127.0.0.3");
        QVERIFY(!later || later->WaitForClose(3000));
        auto friendOfPlayer = Dial(port, "127.0.0.4");
        friendOfPlayer->Send(Wire(QString("mee") + player.code));
        QCOMPARE(friendOfPlayer->Next().value_or("none"), QString("joi"));
        QCOMPARE(player.peer->Next().value_or("none"), QString("joi127.0.0.4"));
    }

    // The one who waits is kept by its keep-alive, never timed out as a stranger who did not
    // introduce itself; silent, it goes with the idle timeout.
    void keepAliveKeepsTheWaiting()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--no-announce", "--intro-timeout", "1", "--idle-timeout", "3"});
        QVERIFY(bot);
        Waiting kept = Wait(port);
        Waiting silent = Wait(port);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            kept.peer->Send(Wire(QByteArray("liv")));
            QTest::qWait(500);
        }
        QVERIFY(silent.peer->WaitForClose(1000));
        QCOMPARE(kept.peer->socket->state(), QAbstractSocket::ConnectedState);
        auto f = Dial(port);
        f->Send(Wire(QString("mee") + kept.code));
        QCOMPARE(f->Next().value_or("none"), QString("joi"));
    }

    // A friend that stops reading holds up only its own meeting: the host stops reading the
    // other side, so neither its memory nor the kernel's buffers grow without bound.
    void friendThatStopsReadingIsBounded()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--no-announce"});
        QVERIFY(bot);
        Waiting w = Wait(port);
        // A friend that reads nothing: what it is sent stays in the kernel's buffers.
        const int silent = DialLoopback(port, 2000, 4096);
        QVERIFY(silent >= 0);
        const QByteArray meet = Wire(QString("mee") + w.code);
        QCOMPARE(::send(silent, meet.constData(), size_t(meet.size()), MSG_NOSIGNAL), ssize_t(meet.size()));
        QCOMPARE(w.peer->Next().value_or("none"), QString("joi127.0.0.1"));
        const qint64 before = ResidentKb(QString::number(bot->process.processId()));
        QTcpSocket* sender = w.peer->socket;
        disconnect(sender, nullptr, nullptr, nullptr);
        const QByteArray chunk(64 * 1024, 'm');
        qint64 written = 0;
        for (int i = 0; i < 640; ++i) {
            written += sender->write(chunk);
            sender->waitForBytesWritten(5);
        }
        QTest::qWait(500);
        // Most of 40 MB is still with the sender: the host took only what the kernel's buffers
        // hold on the way (a few MB each on loopback) and its own bound.
        QVERIFY2(sender->bytesToWrite() > 24 * 1024 * 1024,
                 qPrintable(QString("%1 of %2 bytes left with the sender").arg(sender->bytesToWrite()).arg(written)));
        QVERIFY2(
            ResidentKb(QString::number(bot->process.processId())) - before < 4096,
            qPrintable(
                QString("the host grew by %1 KB").arg(ResidentKb(QString::number(bot->process.processId())) - before)));
        // Another meeting goes on meanwhile.
        Waiting other = Wait(port);
        auto f = Dial(port);
        f->Send(Wire(QString("mee") + other.code));
        QCOMPARE(f->Next().value_or("none"), QString("joi"));
        ::close(silent);
    }
};

QTEST_MAIN(tst_meetings)
#include "tst_meetings.moc"
