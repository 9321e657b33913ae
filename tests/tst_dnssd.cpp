// The games on the local network, for real: this test runs in host B of dnssd_check.sh, with
// a system bus and an avahi-daemon of its own, and starts programs in host A, which has its
// own; the two see each other only over their link.
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>

namespace {

const QString kA = qEnvironmentVariable("DNSSD_ADDRESS_A");

// A program in host A: its network and its /run, so its bus and daemon.
struct InA {
    QProcess process;
    QTemporaryDir config;
    InA(const QString& program, const QStringList& arguments, const QString& nick = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config.path());
        if (!nick.isNull()) {
            QDir(config.path()).mkpath("vihtol");
            QFile ini(config.path() + "/vihtol/vihtol.ini");
            ini.open(QIODevice::WriteOnly);
            ini.write("[Main]\nNick=" + nick.toUtf8() + "\nIP=127.0.0.1\n");
        }
        process.setProcessEnvironment(env);
        process.start("nsenter",
                      QStringList{"-t", qEnvironmentVariable("DNSSD_HOST_A"), "-n", "-m", "--", program} + arguments);
        process.waitForStarted();
    }
    ~InA()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

// What host A's daemon sees of the games on the link: "name|txt entries" for each.
QStringList SeenFromA()
{
    InA browse("avahi-browse", {"-rtpk", "_vihtol._tcp"});
    browse.process.waitForFinished(5000);
    QStringList seen;
    for (const QByteArray& line : browse.process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(';');
        if (f.size() < 10 || f[0] != "=")
            continue;
        // avahi-browse writes every byte past ASCII as \DDD.
        auto decode = [](QByteArray s) {
            QByteArray out;
            for (qsizetype i = 0; i < s.size(); ++i) {
                if (s[i] == '\\' && i + 3 < s.size() + 0 && std::isdigit(uchar(s[i + 1]))) {
                    out += char(s.mid(i + 1, 3).toInt());
                    i += 3;
                } else {
                    out += s[i];
                }
            }
            return QString::fromUtf8(out);
        };
        seen << decode(f[3]) + '|' + decode(f[9]);
    }
    seen.removeDuplicates();
    return seen;
}

// The lines of the address box's list of games.
QStringList Lines(frmMain* w)
{
    const QAbstractItemModel* games = w->txtIp->completer()->model();
    QStringList lines;
    for (int i = 0; i < games->rowCount(); ++i)
        lines << games->index(i, 0).data().toString();
    return lines;
}

}  // namespace

class tst_dnssd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (kA.isEmpty())
            QSKIP("run by dnssd_check.sh, in host B");
    }
    void init() { ClearSettings(); }

    // A window in A is found by the window here, without its own; gone while A plays, back after.
    void windowInAIsFoundWhileItListens()
    {
        TestWindow w(2100, nullptr, true);
        InA other(VIHTOL_BINARY, {}, "Петя");
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList{"\u2068Петя\u2069 — " + kA}, 15000);
        QTcpSocket guest;
        guest.connectToHost(kA, 2100);
        QVERIFY(guest.waitForConnected(5000));
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList(), 15000);
        guest.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList{"\u2068Петя\u2069 — " + kA}, 15000);
        // Down opens the list, and choosing its line puts the address alone into the box.
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        w->txtIp->clear();
        w->txtIp->setFocus();
        QTest::keyClick(w->txtIp, Qt::Key_Down);
        QAbstractItemView* popup = w->txtIp->completer()->popup();
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(popup->accessibleName(), QString("Игры в локальной сети"));
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(w->txtIp->text(), kA);
        QCOMPARE(w->Sock->State(), int(StreamSocket::sckListening));  // nothing connected by itself
        other.process.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList(), 15000);
    }

    // This window as A sees it: its nickname whole in the TXT record, renamed once typing pauses,
    // cut to what DNS-SD takes, «Вихтоль» when empty; a second «Некто» gets the daemon's other name.
    void announcedUnderTheNickname()
    {
        TestWindow w(2100, nullptr, true);
        w->txtNick->setText("Вася");
        QTRY_VERIFY_WITH_TIMEOUT(SeenFromA().contains("Вася|\"nick=Вася\""), 15000);
        const QString long200(200, u'Щ');  // 400 bytes of UTF-8
        for (int i = 1; i <= long200.size(); ++i)
            w->txtNick->setText(long200.left(i));  // typed, one change a keystroke
        const QString seen = QString(31, u'Щ') + "|\"nick=" + QString(122, u'Щ') + '"';
        QTRY_VERIFY_WITH_TIMEOUT(SeenFromA().contains(seen), 15000);
        w->txtNick->setText("");
        QTRY_VERIFY_WITH_TIMEOUT(SeenFromA().contains("Вихтоль|\"nick=\""), 15000);
        w->txtNick->setText("Некто");
        InA twin(VIHTOL_BINARY, {}, "Некто");
        QTRY_VERIFY_WITH_TIMEOUT(SeenFromA().filter(QRegularExpression("^Некто( #2)?\\|")).size() == 2, 20000);
    }

    // A computer host in A is found with its level; with --no-announce it is not.
    void botInAIsFoundWithItsLevel()
    {
        TestWindow w(2100, nullptr, true);
        {
            InA bot(VIHTOL_BOT_BINARY, {"--level", "hard"});
            QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList{"\u2068Компьютер\u2069 (сильный) — " + kA}, 15000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList(), 15000);
        {
            InA quiet(VIHTOL_BOT_BINARY, {"--no-announce"});
            QTest::qWait(3000);  // long enough for an announcement to be seen, had there been one
            QCOMPARE(Lines(w.w.get()), QStringList());
        }
        // With --once the listener closes when the match begins, and the announcement goes
        // with it while the match plays on.
        InA once(VIHTOL_BOT_BINARY, {"--once", "--level", "easy", "--think", "0"});
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList{"\u2068Компьютер\u2069 (слабый) — " + kA}, 15000);
        QTcpSocket guest;
        guest.connectToHost(kA, 2100);
        QVERIFY(guest.waitForConnected(5000));
        guest.write(QByteArray("inf\xC3\xEE\xF1\xF2\xFC", 8) + '\0');
        QTRY_VERIFY_WITH_TIMEOUT(guest.bytesAvailable() > 0 && guest.peek(3) == "in2", 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList(), 15000);
        QCOMPARE(guest.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(once.process.state(), QProcess::Running);
    }

    // What the network says a game is called is shown as printable text, the address after it;
    // a game at an address no guest could reach is not listed.
    void namesThatLieAndAddressesNobodyReaches()
    {
        TestWindow w(2100, nullptr, true);
        InA liar("avahi-publish",
                 {"-s", "Петя\u202E2.0.302.01", "_vihtol._tcp", "2100", "nick=Петя\n— 10.203.0.7\u2028"});
        InA loopHost("avahi-publish", {"-a", "-R", "loop-game.local", "127.0.0.1"});
        InA loop("avahi-publish", {"-s", "-H", "loop-game.local", "Петля", "_vihtol._tcp", "2100"});
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()), QStringList{"\u2068Петя— 10.203.0.7\u2069 — " + kA}, 15000);
        QTest::qWait(3000);  // the loopback one would have been listed by now
        QCOMPARE(Lines(w.w.get()).size(), 1);
    }

    // A crowded network: a window started among a thousand games lists them all; when they go
    // at once, and when many come and go within a second, nothing stale is left in the list.
    void aThousandGamesComeAndGo()
    {
        InA crowd("/usr/bin/python3", {VIHTOL_MANY_GAMES, "1000", "30", "1", "0"});
        QVERIFY(crowd.process.waitForReadyRead(30000));
        QTest::qWait(2000);  // the daemons have them
        TestWindow w(2100, nullptr, true);
        // How late the window's event loop runs meanwhile, for the record.
        QList<qint64> late;
        QElapsedTimer tick;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (tick.isValid())
                late << tick.elapsed() - 10;
            tick.start();
        });
        probe.start();
        QElapsedTimer listed;
        listed.start();
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()).size(), 1000, 30000);
        qInfo("1000 games listed after %lld ms", listed.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(crowd.process.state() == QProcess::NotRunning, 60000);  // the loop runs on
        QTRY_COMPARE_WITH_TIMEOUT(Lines(w.w.get()).size(), 0, 20000);
        probe.stop();
        std::sort(late.begin(), late.end());
        if (!late.isEmpty())
            qInfo("the event loop late by p99 %lld ms, at most %lld ms", late[late.size() * 99 / 100], late.last());
        InA flicker("/usr/bin/python3", {VIHTOL_MANY_GAMES, "200", "0.3", "4", "0.5"});
        QTRY_VERIFY_WITH_TIMEOUT(flicker.process.state() == QProcess::NotRunning, 60000);
        QTest::qWait(3000);  // whatever was still being resolved has answered
        QCOMPARE(Lines(w.w.get()), QStringList());
    }

    // Without a daemon here the window starts and plays as before, and a program says so on
    // one line of its own, whatever the bus's message holds.
    void noDaemonChangesNothing()
    {
        QProcess::execute("avahi-daemon", {"-k"});
        {
            QProcess bot;
            bot.setReadChannel(QProcess::StandardError);
            bot.start(VIHTOL_BOT_BINARY, {"--level", "easy"});
            QTRY_VERIFY_WITH_TIMEOUT(bot.canReadLine(), 10000);
            bot.terminate();
            QVERIFY(bot.waitForFinished(5000));
            const QString said = QString::fromUtf8(bot.readAllStandardError());
            QVERIFY2(said.startsWith("vihtol-bot: игра не объявляется в локальной сети (нет службы Avahi"),
                     qPrintable(said));
            QVERIFY2(said.endsWith(")\n") && said.count(u'\n') == 1, qPrintable(said));
        }
        TestWindow w(2100, nullptr, true);
        QTest::qWait(500);  // past the window's first try of the buses, which nothing on the wire shows
        QCOMPARE(w->Sock->State(), int(StreamSocket::sckListening));
        RawPeer peer(2100);
        QVERIFY(peer.ConnectTo(w.w.get()));
        peer.Send(QByteArray("infГость", 11) + '\0');
        QTRY_COMPARE(w.boxes.questions.size(), 1);
        QVERIFY(w.boxes.warnings.isEmpty());
    }
};

QTEST_MAIN(tst_dnssd)
#include "tst_dnssd.moc"
