// Network faults made for real: two network namespaces of the test's own joined by a link
// that delays, thins or cuts. The test runs in A, the computer opponent in B.
#include "TestSupport.h"
#include "WindowPlays.h"
#include "tests/MoveChoices.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/Protocol.h"
#include "core/StreamSocket.h"

#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <unistd.h>

namespace {

const int kId = int(::getpid());
const QString kPeerAddress = QStringLiteral("10.213.%1.2").arg(kId % 250);

bool NetLink(const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("bash", QStringList{VIHTOL_NETLINK} + args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return ok;
}

QString Namespace(char side)
{
    return QStringLiteral("vt%1-%2").arg(kId).arg(side);
}

}  // namespace

class tst_netfault : public QObject {
    Q_OBJECT
    QProcess bot_;
    QByteArray botOut_;
    int homeNamespace_ = -1;  // where the test came from, to go back before the namespaces go

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("network namespaces need root: the faults of a real link are not tested here");
        QString why;
        if (!NetLink({"up", QString::number(kId), "200"}, &why)) {
            NetLink({"down", QString::number(kId)});
            QSKIP(qPrintable("network namespaces cannot be made here: " + why.trimmed()));
        }
        // This thread, where every socket of the test is made, moves into namespace A.
        homeNamespace_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = ::open(qPrintable("/run/netns/" + Namespace('a')), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::setns(fd, CLONE_NEWNET), 0);
        ::close(fd);
        connect(&bot_, &QProcess::readyReadStandardOutput, this, [this] { botOut_ += bot_.readAllStandardOutput(); });
        bot_.start("ip", {"netns", "exec", Namespace('b'), VIHTOL_BOT_BINARY, "--think", "0", "--level", "hard"});
        QVERIFY(QTest::qWaitFor([this] { return botOut_.contains("2100"); }, 10000));
    }

    void cleanupTestCase()
    {
        if (homeNamespace_ >= 0) {
            ::setns(homeNamespace_, CLONE_NEWNET);  // out of A, or taking it down would end the test
            ::close(homeNamespace_);
        }
        if (bot_.state() != QProcess::NotRunning) {
            bot_.kill();
            bot_.waitForFinished(5000);
        }
        NetLink({"down", QString::number(kId)});
    }

    // An honest slow link, 200 ms each way and 10 % loss each way: a match of a few games and
    // a chat flood; nothing is reported and nothing is lost.
    void honestSlowLossyLink()
    {
        QVERIFY(NetLink({"loss", QString::number(kId), "10"}));
        TestWindow w(2100);  // namespace A's own port 2100
        w->txtNick->setText("Вася");
        w->txtIp->setText(kPeerAddress);
        w->cmdConnect->click();
        std::mt19937 random(5);
        constexpr int kGames = 3;
        QVERIFY(WindowPlays(
            w.w.get(), BotLevel::Hard, random, [&] { return w->GameCount - 1 >= kGames; }, 120000));
        QCOMPARE(w->GameCount - 1, kGames);
        constexpr int kLines = 300;
        for (int i = 1; i <= kLines; ++i) {
            w->txtIn->setPlainText(QStringLiteral("строка %1 из %2").arg(i).arg(kLines));
            w->cmdSend->click();
        }
        const QByteArray last = QStringLiteral("Вася: строка %1 из %1").arg(kLines).toUtf8();
        QVERIFY2(QTest::qWaitFor([&] { return botOut_.contains(last); }, 120000), "the flood did not arrive whole");
        for (int i = 1; i <= kLines; ++i)
            QVERIFY(botOut_.contains(QStringLiteral("Вася: строка %1 из %2\n").arg(i).arg(kLines).toUtf8()));
        w->cmdStop->click();
        QVERIFY(
            QTest::qWaitFor([&] { return botOut_.contains(QStringLiteral("Матчи: %1").arg(kGames).toUtf8()); }, 30000));
        QCOMPARE(w.boxes.warnings, QStringList());
        QVERIFY(w.Log().contains(QStringLiteral("\r\nМатчи: %1\r\nНичья: %1 раз(а)\r\n").arg(kGames)));
        QVERIFY(NetLink({"loss", QString::number(kId), "0"}));
    }

    // A peer whose network vanishes sends no close: the socket's error (not a close) comes
    // within 120 s of the cut, on an idle link and with a chat line sent right after the cut.
    void vanishedPeerIsReported()
    {
        StreamSocket idle, busy;
        for (StreamSocket* s : {&idle, &busy}) {
            QSignalSpy connected(s, &StreamSocket::Connected);
            QVERIFY(s->Connect(kPeerAddress, 2100));
            QVERIFY(connected.wait(10000));
            QSignalSpy arrived(s, &StreamSocket::DataArrival);
            QVERIFY(s->SendData(protocol::Frame(QStringLiteral("infПетя"))));
            QVERIFY(arrived.wait(10000));  // "in2" and the computer's first move
            s->GetData();
        }
        QSignalSpy idleError(&idle, &StreamSocket::Error), busyError(&busy, &StreamSocket::Error);
        QSignalSpy idleClosed(&idle, &StreamSocket::Closed), busyClosed(&busy, &StreamSocket::Closed);
        QVERIFY(NetLink({"cut", QString::number(kId)}));
        QElapsedTimer t;
        t.start();
        QVERIFY(busy.SendData(protocol::Frame(QStringLiteral("txtты тут?"))));
        qint64 idleAt = -1, busyAt = -1;
        while ((idleAt < 0 || busyAt < 0) && t.elapsed() < 120000) {
            QTest::qWait(100);
            if (idleAt < 0 && !idleError.isEmpty())
                idleAt = t.elapsed();
            if (busyAt < 0 && !busyError.isEmpty())
                busyAt = t.elapsed();
        }
        qInfo("vanished peer reported after %.1f s on the idle link, %.1f s with a chat line in flight",
              idleAt / 1000.0, busyAt / 1000.0);
        QVERIFY2(idleAt >= 0, "no error on the idle link within 120 s");
        QVERIFY2(busyAt >= 0, "no error with data in flight within 120 s");
        QCOMPARE(idleClosed.count(), 0);
        QCOMPARE(busyClosed.count(), 0);
        QVERIFY(!idleError.first().first().toString().isEmpty());
    }
};

QTEST_MAIN(tst_netfault)
#include "tst_netfault.moc"
