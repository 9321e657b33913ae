// The window behind a real home router (Debian's miniupnpd, in a namespace of its own), with a
// guest on the internet side: run by router_check.sh inside the home namespace, one function
// a router configuration. VIHTOL_INTERNET_NS names the internet side's namespace.
#include "TestSupport.h"
#include "core/LogTexts.h"
#include "window/InternetLeave.h"
#include "window/SettingsStore.h"
#include "window/frmMain.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <csignal>

namespace {

const QString kOutside = QStringLiteral("11.10.20.1");
const QString kHomeIpv6 = QStringLiteral("2a01:4f8:77::2");

// Runs the guest script on the internet side; its output.
QString Guest(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("ip"),
            QStringList{QStringLiteral("netns"), QStringLiteral("exec"), qEnvironmentVariable("VIHTOL_INTERNET_NS"),
                        QStringLiteral("python3"), QStringLiteral(VIHTOL_ROUTER_GUEST)}
                + arguments);
    // The event loop runs meanwhile: the window answers the guest.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        return QStringLiteral("still running");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Waits until the log holds `text`.
bool LogSays(TestWindow& w, const QString& text, int ms = 10000)
{
    return QTest::qWaitFor([&] { return w.Log().contains(text); }, ms);
}

struct LeaveGiven {
    explicit LeaveGiven(const QString& router = QString())
    {
        ClearSettings();
        if (router.isEmpty())
            InternetLeave::Store(true);
        else
            SettingsStore().Write(QStringLiteral("Internet"), QStringLiteral("Router"), router);
    }
};

const QString kOpened = QStringLiteral("Роутер пропускает соперников из интернета. Адрес для друга:\r\n");
const QString kAsking = QStringLiteral("Спрашиваю роутер, пропустит ли он соперника из интернета...");

// The router's daemon, paused and continued (SIGSTOP, SIGCONT): it neither answers nor forgets.
void RouterDaemon(int signal)
{
    ::kill(pid_t(qEnvironmentVariableIntValue("VIHTOL_ROUTER_PID")), signal);
}

// The router's daemon paused for a scope: continued however the scope ends, so that a check
// that fails leaves the later cases a router that answers.
struct RouterPaused {
    RouterPaused() { RouterDaemon(SIGSTOP); }
    ~RouterPaused() { RouterDaemon(SIGCONT); }
};

// Runs `call` and returns how long it held the thread, in milliseconds.
template <class Call> qint64 MillisHeld(Call call)
{
    QElapsedTimer t;
    t.start();
    call();
    return t.elapsed();
}

}  // namespace

class tst_router : public QObject {
    Q_OBJECT
private slots:
    // Both protocols: the address to give, IPv6 opened too, a whole match from the internet,
    // the leave bound to this router, and the port closed with the window.
    void opensPlaysAndCloses()
    {
        LeaveGiven leave;
        auto w = std::make_unique<TestWindow>(2100, nullptr, true);
        QVERIFY2(LogSays(*w, kOpened + kOutside), qPrintable(w->Log()));
        QVERIFY(w->Log().contains(QStringLiteral("Спрашиваю роутер, пропустит ли он соперника из интернета...")));
        // The address stands alone on the entry's last line, to be copied.
        QVERIFY(w->Log().endsWith(kOutside) || w->Log().contains(kOutside + QStringLiteral("\r\n")));
        QVERIFY2(
            LogSays(*w, QStringLiteral("Роутер пропускает к вам и по IPv6. Адрес IPv6 для друга:\r\n") + kHomeIpv6),
            qPrintable(w->Log()));
        // Bound to this router: its hardware address, not the leave for any.
        const QString bound = InternetLeave::Stored();
        QVERIFY2(QRegularExpression("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$").match(bound).hasMatch(), qPrintable(bound));

        // Over IPv6, through the pinhole of a router that lets nothing else in.
        QCOMPARE(Guest({"dial", kHomeIpv6}), QString("connected"));
        QTRY_COMPARE_WITH_TIMEOUT(w->w->Sock->State(), int(StreamSocket::sckListening), 5000);

        // A whole match from the internet side, the guest O: X wins along the top row.
        QProcess* guest = new QProcess(w->w.get());
        guest->start("ip",
                     {"netns", "exec", qEnvironmentVariable("VIHTOL_INTERNET_NS"), "python3", VIHTOL_ROUTER_GUEST,
                      "play", kOutside, "4,5"});
        QTRY_VERIFY_WITH_TIMEOUT(w->w->GameCount == 1, 10000);
        QVERIFY(w->Log().contains(QStringLiteral("Входящее от ")));
        for (int cell : {1, 2, 3}) {
            QTRY_VERIFY_WITH_TIMEOUT(w->w->CanMove, 5000);
            w->w->cmdC_Click(cell);
        }
        QTRY_VERIFY_WITH_TIMEOUT(guest->state() == QProcess::NotRunning, 15000);
        const QString seen = QString::fromUtf8(guest->readAllStandardOutput());
        QVERIFY2(seen.contains("in2") && seen.contains("HOD3"), qPrintable(seen));
        QTRY_VERIFY(w->Log().contains(QStringLiteral("Матчи: 1")));

        // The window closes: the router's port with it.
        w->w->close();
        w.reset();
        QCOMPARE(Guest({"dial", kOutside}), QString("refused"));
    }

    // One protocol only, each: granted all the same.
    void upnpAlone() { opensWithOneProtocol(); }
    void natPmpAlone() { opensWithOneProtocol(); }

    // The default: nothing asked, nothing logged (the script counts the router's packets).
    void noLeaveAsksNothing()
    {
        ClearSettings();
        TestWindow w(2100, nullptr, true);
        const QString startUp = LogHeader(w.clock.date, QLocale::system()) + "\r\n\r\n 18:05 Ожидание соединения...";
        QCOMPARE(w.Log(), startUp);
        QTest::qWait(4000);
        QCOMPARE(w.Log(), startUp);
        QCOMPARE(Guest({"dial", kOutside}), QString("refused"));
        QCOMPARE(Guest({"dial", kHomeIpv6}), QString("silent"));
    }

    // A second copy, which could not take the port: whatever holds it is not opened.
    void secondCopyAsksNothing()
    {
        LeaveGiven leave;
        TestWindow first(2100);
        TestWindow second(2100, nullptr, true);
        QVERIFY2(LogSays(second, QStringLiteral("Порт 2100 занят другой программой: роутер не спрошен.")),
                 qPrintable(second.Log()));
        QTest::qWait(3000);
        QVERIFY(!second.Log().contains(QStringLiteral("Спрашиваю роутер")));
    }

    // A leave given on another network: this router is not asked.
    void otherNetworkAsksNothing()
    {
        LeaveGiven leave(QStringLiteral("02:00:00:00:00:99"));
        TestWindow w(2100, nullptr, true);
        QVERIFY2(
            LogSays(w,
                    QStringLiteral("Это не та сеть, где разрешено ждать соперника из интернета: роутер не спрошен.")),
            qPrintable(w.Log()));
        QTest::qWait(3000);
        QVERIFY(!w.Log().contains(QStringLiteral("Спрашиваю роутер")));
        QCOMPARE(InternetLeave::Stored(), QString("02:00:00:00:00:99"));
    }

    // The router's outside address is itself behind the carrier's NAT: every protocol says no.
    void carrierGradeNat()
    {
        LeaveGiven leave;
        TestWindow w(2100, nullptr, true);
        QVERIFY2(LogSays(w, QStringLiteral("Роутер сам не в интернете")), qPrintable(w.Log()));
        QVERIFY(w.Log().contains(QStringLiteral("пусть ждет друг, а вы соединяйтесь с ним, или играйте по IPv6.")));
        QVERIFY(!w.Log().contains(kOpened));
    }

    // Nobody answers: said within a few seconds, with the way by hand.
    void noRouter()
    {
        LeaveGiven leave;
        TestWindow w(2100, nullptr, true);
        QElapsedTimer since;
        since.start();
        QVERIFY2(LogSays(w,
                         QStringLiteral("Роутер не ответил. Соперник из интернета дойдет, только если открыть на "
                                        "роутере порт 2100 (TCP) для этого компьютера вручную."),
                         8000),
                 qPrintable(w.Log()));
        QVERIFY2(since.elapsed() < 5000, qPrintable(QString::number(since.elapsed())));
    }

    // No leave ever given: withdrawing none says nothing, writes nothing (the script compares
    // the settings file of the real program byte for byte).
    void withdrawingNoLeave()
    {
        ClearSettings();
        TestWindow w(2100, nullptr, true);
        const QString startUp = w.Log();
        w->GiveInternetLeave(false);
        QTest::qWait(500);
        QCOMPARE(w.Log(), startUp);
        QVERIFY(!QFile::exists(SettingsFile()));
    }

    // A leave given during a match: nothing asked while the window does not listen, asked as it
    // listens again.
    void leaveDuringMatch()
    {
        ClearSettings();
        TestWindow w(2100, nullptr, true);
        RawPeer peer(2100);
        QVERIFY(peer.ConnectTo(w.w.get()));
        w->GiveInternetLeave(true);
        QTest::qWait(3000);
        QVERIFY2(!w.Log().contains(kAsking), qPrintable(w.Log()));
        QVERIFY(!w.Log().contains(QStringLiteral("Порт 2100 занят")));
        QCOMPARE(Guest({"dial", kOutside}), QString("refused"));
        w->cmdStop_Click();
        QVERIFY2(LogSays(w, kOpened + kOutside), qPrintable(w.Log()));
        QCOMPARE(Guest({"dial", kOutside}), QString("connected"));
    }

    // Another program takes the port while a match plays: the router's mapping, which would
    // lead the internet to it, is removed as the match ends, and said once.
    void portTakenDuringMatch()
    {
        LeaveGiven leave;
        TestWindow w(2100, nullptr, true);
        QVERIFY2(LogSays(w, kOpened + kOutside), qPrintable(w.Log()));
        RawPeer peer(2100);
        QVERIFY(peer.ConnectTo(w.w.get()));
        QTcpServer taker;
        QVERIFY(taker.listen(QHostAddress::Any, 2100));
        w->cmdStop_Click();
        QVERIFY(w->Sock->State() != StreamSocket::sckListening);
        const QString said = QStringLiteral("Порт 2100 занят другой программой: порт на роутере закрыт.");
        QVERIFY2(LogSays(w, said), qPrintable(w.Log()));
        QCOMPARE(Guest({"dial", kOutside}), QString("refused"));
        w->cmdStop_Click();  // once more without the port: nothing more to say
        QTest::qWait(1000);
        QCOMPARE(w.Log().count(said), 1);
        QCOMPARE(w.Log().count(kAsking), 1);
    }

    // NAT-PMP alone, and the router offers outside port 2101 for 2100 (the script makes why):
    // said as it is, given back, and no other computer blamed.
    void otherPortOffered()
    {
        LeaveGiven leave;
        TestWindow w(2100, nullptr, true);
        const QString offered = QStringLiteral("Роутер дал вместо порта 2100 порт 2101, но «Соединить» у друга всегда "
                                               "набирает 2100: порт 2101 возвращен роутеру. Порт 2100 можно открыть "
                                               "на роутере вручную.");
        QVERIFY2(LogSays(w, offered), qPrintable(w.Log()));
        QVERIFY(!w.Log().contains(QStringLiteral("другому компьютеру")));
        QVERIFY(!w.Log().contains(kOpened));
    }

    // Withdrawing, giving again and closing never hold the window's thread, also while the router
    // has granted and then stopped answering; the removal it did not confirm is said with the
    // hour its lease ends the mapping, one it confirmed as closed.
    void withdrawNeverHolds()
    {
        ClearSettings();
        SettingsStore().Write("Internet", "Lease", "600");
        auto w = std::make_unique<TestWindow>(2100, nullptr, true);
        w->w->GiveInternetLeave(true);
        QVERIFY2(LogSays(*w, kOpened + kOutside), qPrintable(w->Log()));
        QVERIFY2(LogSays(*w, QStringLiteral("Адрес IPv6 для друга")), qPrintable(w->Log()));
        const QTime leaseEnds = QTime::currentTime().addSecs(600);
        {
            RouterPaused paused;
            // A frame is 20 ms; the bench measures that. Here, beside other tests loading the machine:
            // far from the second a wait would take.
            QVERIFY(MillisHeld([&] { w->w->GiveInternetLeave(false); }) < 500);
            const QRegularExpression unconfirmed(
                QStringLiteral("Соперника из интернета больше не ждем\\. Роутер не подтвердил, что закрыл порт: он "
                               "закроется сам в (\\d\\d:\\d\\d), когда кончится срок\\."));
            QVERIFY(!unconfirmed.match(w->Log()).hasMatch());  // told once the router has had its time
            QVERIFY2(QTest::qWaitFor([&] { return unconfirmed.match(w->Log()).hasMatch(); }, 8000),
                     qPrintable(w->Log()));
            const QTime told = QTime::fromString(unconfirmed.match(w->Log()).captured(1), "hh:mm");
            QVERIFY2(qAbs(told.secsTo(leaseEnds)) <= 60, qPrintable(told.toString()));
            // Given again while the router still sleeps: asked only once its removal is over.
            QVERIFY(MillisHeld([&] { w->w->GiveInternetLeave(true); }) < 500);
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->Log().count(kOpened + kOutside), 2, 15000);
        QCOMPARE(Guest({"dial", kOutside}), QString("connected"));
        QTRY_COMPARE_WITH_TIMEOUT(w->w->Sock->State(), int(StreamSocket::sckListening), 5000);
        w->w->GiveInternetLeave(false);
        QVERIFY2(LogSays(*w, QStringLiteral("Соперника из интернета больше не ждем: порт на роутере закрыт.")),
                 qPrintable(w->Log()));
        QCOMPARE(Guest({"dial", kOutside}), QString("refused"));
        // Given once more, then the window closes while the router sleeps: shut-down waits its
        // second for the removal, and no more.
        w->w->GiveInternetLeave(true);
        QTRY_COMPARE_WITH_TIMEOUT(w->Log().count(kOpened + kOutside), 3, 15000);
        qint64 closing = 0;
        {
            RouterPaused paused;
            closing = MillisHeld([&] {
                w->w->close();
                w.reset();
            });
        }
        QVERIFY2(closing < 2000, qPrintable(QString::number(closing)));
    }

private:
    void opensWithOneProtocol()
    {
        LeaveGiven leave;
        auto w = std::make_unique<TestWindow>(2100, nullptr, true);
        QVERIFY2(LogSays(*w, kOpened + kOutside), qPrintable(w->Log()));
        QCOMPARE(w->Log().count(kOpened), 1);
        w->w->close();
        w.reset();
        QCOMPARE(Guest({"dial", kOutside}), QString("refused"));
    }
};

QTEST_MAIN(tst_router)
#include "tst_router.moc"
