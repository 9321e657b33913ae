// The computer as a server: several worker processes on one port, the sockets and the state
// of a service manager, a SIGTERM, and the PROXY header of a load balancer, each against the
// real executable.
#include "BotProcess.h"
#include "ResidentMemory.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The established connections on `port`, counted by the process that holds each.
QMap<qint64, int> ConnectionsByProcess(int port)
{
    QProcess ss;
    ss.start("ss", {"-Htnp", "state", "established", QString("( sport = :%1 )").arg(port)});
    ss.waitForFinished(5000);
    QMap<qint64, int> held;
    static const QRegularExpression kPid(R"(pid=(\d+))");
    for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (const auto m = kPid.match(line); m.hasMatch())
            ++held[m.captured(1).toLongLong()];
    }
    return held;
}

QList<qint64> ChildrenOf(qint64 pid)
{
    QFile f(QString("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> children;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& n : f.readAll().split(' ')) {
            if (!n.trimmed().isEmpty())
                children << n.trimmed().toLongLong();
        }
    }
    return children;
}

bool AllAnswered(std::vector<std::unique_ptr<Honest>>& guests)
{
    for (auto& g : guests) {
        if (!g->Answered(5000))
            return false;
    }
    return true;
}

// What a service manager is told, on a datagram socket of the test's own.
struct NotifySocket {
    QTemporaryDir dir;
    QString path = dir.filePath("notify");
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    NotifySocket()
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        qstrncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~NotifySocket() { ::close(fd); }
    // True once `state` has been told, whole, or (`part`) a state beginning with it.
    bool Told(const QByteArray& state, int ms = 10000, bool part = false)
    {
        return QTest::qWaitFor(
            [&] {
                char buffer[512];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    heard += QByteArray(buffer, int(n)) + '\n';
                return heard.contains('\n' + state + (part ? QByteArray() : QByteArray("\n")))
                    || heard.startsWith(state + (part ? QByteArray() : QByteArray("\n")));
            },
            ms);
    }
    QByteArray heard;
};

// A connection that says it is a load balancer: it dials from `from`.
}  // namespace

class tst_botserver : public QObject {
    Q_OBJECT
private slots:
    // Three workers share the port: each holds matches, one killed takes only its own with it
    // and is started again, and every later dial is answered.
    void workersShareThePort()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--workers", "3", "--no-announce"});
        QVERIFY(bot);
        const qint64 supervisor = bot->process.processId();
        QTRY_COMPARE(ChildrenOf(supervisor).size(), 3);
        QVERIFY(bot->Out().count("Жду соперников") == 1);  // told once, by the first worker
        // A second host on the same port is refused, alone or in a group.
        for (const QStringList& more : {QStringList{}, QStringList{"--workers", "2"}}) {
            Bot second(QStringList{"--port", QString::number(port), "--no-announce"} + more);
            QVERIFY(second.WaitForExit());
            QVERIFY(second.ExitedWith(1));
        }
        std::vector<std::unique_ptr<Honest>> guests;
        for (int i = 0; i < 30; ++i) {
            guests.push_back(std::make_unique<Honest>());
            QVERIFY2(guests.back()->Join(port, QString("Гость%1").arg(i)), qPrintable(QString::number(i)));
        }
        QMap<qint64, int> held;
        QTRY_COMPARE((held = ConnectionsByProcess(port)).size(), 3);  // 30 connections, spread by the kernel
        for (qint64 pid : held.keys())
            QVERIFY(ChildrenOf(supervisor).contains(pid));

        const qint64 victim = held.firstKey();
        ::kill(pid_t(victim), SIGKILL);
        QTRY_VERIFY(!ChildrenOf(supervisor).contains(victim));
        QTRY_COMPARE(ChildrenOf(supervisor).size(), 3);
        int broken = 0;
        for (auto& g : guests) {
            if (g->peer.WaitForClose(200))
                ++broken;
            else
                QVERIFY(g->Answered(5000));  // the survivors' matches go on
        }
        QCOMPARE(broken, held[victim]);
        QVERIFY(QString::fromUtf8(bot->process.readAllStandardError()).contains("прерван сигналом 9"));
        std::vector<std::unique_ptr<Honest>> later;
        for (int i = 0; i < 30; ++i) {
            later.push_back(std::make_unique<Honest>());
            QVERIFY(later.back()->Join(port, QString("Позже%1").arg(i)));
        }
        QVERIFY(AllAnswered(later));

        // SIGTERM ends every match of every worker as Stop does, and the host exits 0.
        ::kill(pid_t(supervisor), SIGTERM);
        QVERIFY(bot->WaitForExit(10000));
        QVERIFY(bot->ExitedWith(0));
        for (auto& g : later)
            QVERIFY(g->peer.WaitForClose(1000));
        QCOMPARE(bot->Out().count("*** Статистика:"), 30 - held[victim] + 30);
    }

    // Started as systemd starts it: the socket is handed in, the host says when it is ready and
    // when it stops, and under the journal its lines carry a priority and no stamp.
    // The sockets handed in by name: the game's is played on, the figures' answers a scrape, and
    // one named for anything else is closed, never answered with a game, and reported.
    void socketsHandedInByName()
    {
        if (QStandardPaths::findExecutable("systemd-socket-activate").isEmpty())
            QSKIP("systemd-socket-activate is not installed (make test installs it)");
        const int game = FreePort(), figures = FreePort(), other = FreePort();
        QProcess activate;
        activate.start("systemd-socket-activate",
                       {"-l", QString("127.0.0.1:%1").arg(game), "-l", QString("127.0.0.1:%1").arg(figures), "-l",
                        QString("127.0.0.1:%1").arg(other), "--fdname=vihtol-bot.socket:metrics:stored",
                        VIHTOL_BOT_BINARY, "--think", "0", "--no-announce"});
        QVERIFY(activate.waitForStarted());
        QByteArray err;
        connect(&activate, &QProcess::readyReadStandardError, this, [&] { err += activate.readAllStandardError(); });
        QVERIFY(QTest::qWaitFor([&] { return err.count("Listening on") == 3; }, 5000));
        Honest guest;
        QVERIFY(guest.Join(game, "Гость"));
        QTRY_VERIFY(err.contains("сокет «stored» от systemd не для игры: закрыт"));
        QTcpSocket scraper;
        scraper.connectToHost("127.0.0.1", quint16(figures));
        QVERIFY(scraper.waitForConnected(3000));
        scraper.write("GET /metrics HTTP/1.0\r\n\r\n");
        QByteArray page;
        QVERIFY(QTest::qWaitFor(
            [&] {
                page += scraper.readAll();
                return scraper.state() == QAbstractSocket::UnconnectedState || page.contains("vihtol_moves_total{");
            },
            5000));
        QVERIFY2(page.startsWith("HTTP/1.") && page.contains(" 200 ")
                     && page.contains("vihtol_connections{worker=\"0\",phase=\"playing\"} 1"),
                 page.constData());
        Peer stranger;
        QVERIFY(!stranger.ConnectTo(other));  // closed: the system refuses the dial
        ::kill(pid_t(activate.processId()), SIGTERM);
        QVERIFY(activate.waitForFinished(10000));
    }

    void socketHandedIn_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("one process") << 1;
        QTest::newRow("two processes on one socket") << 2;
    }
    void socketHandedIn()
    {
        QFETCH(int, workers);
        if (QStandardPaths::findExecutable("systemd-socket-activate").isEmpty())
            QSKIP("systemd-socket-activate is not installed (make test installs it)");
        const int port = FreePort(), own = FreePort();
        NotifySocket notify;
        QProcess activate;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NOTIFY_SOCKET", notify.path);
        activate.setProcessEnvironment(env);
        // The journal is told apart by the device and inode of the stream it reads.
        const QString journal = R"(JOURNAL_STREAM=$(stat -L -c '%d:%i' /proc/$$/fd/1) exec "$@")";
        activate.start("systemd-socket-activate",
                       {"-l", QString("127.0.0.1:%1").arg(port), "-E", "NOTIFY_SOCKET", "sh", "-c", journal, "sh",
                        VIHTOL_BOT_BINARY, "--port", QString::number(own), "--think", "0", "--no-announce", "--workers",
                        QString::number(workers)});
        QVERIFY(activate.waitForStarted());
        QByteArray out, err;
        connect(&activate, &QProcess::readyReadStandardOutput, this, [&] { out += activate.readAllStandardOutput(); });
        connect(&activate, &QProcess::readyReadStandardError, this, [&] { err += activate.readAllStandardError(); });
        QVERIFY(QTest::qWaitFor([&] { return err.contains("Listening on"); }, 5000));
        // The program starts on the first connection, which waits in the socket meanwhile.
        std::vector<std::unique_ptr<Honest>> guests;
        for (int i = 0; i < 6; ++i) {
            guests.push_back(std::make_unique<Honest>());
            QVERIFY(guests.back()->Join(port, QString("Гость%1").arg(i)));
        }
        QVERIFY(notify.Told("READY=1"));
        QVERIFY(AllAnswered(guests));
        // Every few seconds the host's figures, summed over its workers, for systemctl status.
        QVERIFY2(notify.Told("STATUS=Матчей: 6, соединений: 6, ходов в секунду: ", 12000, true), notify.heard);
        Peer other;
        QVERIFY(!other.ConnectTo(own));  // it opened no listener of its own
        QTRY_VERIFY(out.contains("<6>Жду соперников на порту " + QByteArray::number(port)));
        ::kill(pid_t(activate.processId()), SIGTERM);  // the bot is what systemd-socket-activate became
        QVERIFY(notify.Told("STOPPING=1"));
        QVERIFY(activate.waitForFinished(10000));
        QCOMPARE(activate.exitStatus(), QProcess::NormalExit);
        QCOMPARE(activate.exitCode(), 0);
        QCOMPARE(out.count("*** Статистика:"), 6);
        for (const QByteArray& line : out.split('\n')) {
            if (!line.isEmpty())
                QVERIFY2(line.startsWith("<6>") || line.startsWith("<4>"), line.constData());
        }
    }

    // Several workers on the one socket handed in: a new connection wakes the worker that takes
    // it, not every one of them, and the next one another.
    void handedSocketWakesOneWorker()
    {
        if (QStandardPaths::findExecutable("systemd-socket-activate").isEmpty())
            QSKIP("systemd-socket-activate is not installed (make test installs it)");
        const int port = FreePort();
        QProcess activate;
        activate.setStandardOutputFile(QProcess::nullDevice());
        activate.start("systemd-socket-activate",
                       {"-l", QString("127.0.0.1:%1").arg(port), VIHTOL_BOT_BINARY, "--think", "0", "--no-announce",
                        "--workers", "4"});
        QVERIFY(activate.waitForStarted());
        QByteArray err;
        QVERIFY(
            QTest::qWaitFor([&] { return (err += activate.readAllStandardError()).contains("Listening on"); }, 5000));
        Honest first;
        QVERIFY(first.Join(port, "Первый"));
        QList<qint64> workers;
        QTRY_COMPARE((workers = ChildrenOf(activate.processId())).size(), 4);
        // A thread blocks again once it has handled what woke it: its count of waits grows by one.
        const auto waits = [&workers] {
            QList<qint64> counts;
            for (qint64 pid : workers)
                counts << StatusField(QString("%1/task/%1").arg(pid), "voluntary_ctxt_switches:");
            return counts;
        };
        std::vector<std::unique_ptr<Peer>> guests;
        for (int i = 0; i < 8; ++i) {  // every worker through its start
            guests.push_back(std::make_unique<Peer>());
            QVERIFY(guests.back()->ConnectTo(port));
        }
        const int dials = 40;
        int woken = 0;
        for (int i = 0; i < dials; ++i) {
            const QList<qint64> before = waits();
            guests.push_back(std::make_unique<Peer>());
            Peer& guest = *guests.back();
            QVERIFY(guest.ConnectTo(port));
            guest.Send(Wire(QString("infГость%1").arg(i)));
            const std::optional<QString> answer = guest.Next();
            QVERIFY(answer && answer->startsWith("in2"));
            const QList<qint64> after = waits();
            for (qsizetype w = 0; w < workers.size(); ++w)
                woken += after[w] != before[w] ? 1 : 0;
        }
        // The worker that took each, and now and then one woken by a timer of its own.
        QVERIFY2(woken <= dials * 3 / 2,
                 qPrintable(QString("%1 workers woken for %2 connections").arg(woken).arg(dials)));
        // Connections coming one at a time still go round the workers, not all to the first.
        const QMap<qint64, int> held = ConnectionsByProcess(port);
        QCOMPARE(held.size(), 4);
        for (int n : held)
            QVERIFY2(n <= int(guests.size()) / 2,
                     qPrintable(QString("one worker holds %1 of %2").arg(n).arg(guests.size() + 1)));
        ::kill(pid_t(activate.processId()), SIGTERM);
        QVERIFY(activate.waitForFinished(10000));
        QCOMPARE(activate.exitCode(), 0);
    }

    // Behind a load balancer: the header names the real guest, in either version; only the
    // balancers named may send one, and they must.
    void proxyHeaderNamesTheGuest()
    {
        const int port = FreePort();
        // The forger below is penalised for its header: the direct guest from the same address
        // comes after it, so penalties are off here (they have a test of their own).
        auto bot = StartHost(port, {"--proxy-from", "127.0.0.2", "--no-announce", "--penalty", "0"});
        QVERIFY(bot);
        const QByteArray signature("\r\n\r\n\0\r\nQUIT\n", 12);
        struct Case {
            QByteArray header;
            QString named;
        };
        const QList<Case> cases{
            {"PROXY TCP4 203.0.113.7 127.0.0.1 40001 2100\r\n", "203.0.113.7:40001"},
            {signature + QByteArray::fromHex("21210024") + QByteArray::fromHex("20010db8000000000000000000000042")
                 + QByteArray(16, '\0') + QByteArray::fromHex("a4100834"),
             "[2001:db8::42]:42000"},
            {"PROXY UNKNOWN\r\n", "127.0.0.2:"},
        };
        int n = 0;
        for (const Case& c : cases) {
            auto balancer = FromAddress("127.0.0.2", port);
            if (!balancer)
                QSKIP("no 127.0.0.2 here");
            const QString nick = QString("Настоящий%1").arg(n++);
            balancer->Send(c.header + Wire(QString("inf") + nick));  // in one segment with the header
            const std::optional<QString> answer = balancer->Next();
            QVERIFY(answer && answer->startsWith("in2"));
            QVERIFY(bot->WaitForOutput(" Играем с " + nick));
            // The match's own line: others (the previous guest's end) may have come after it.
            const QStringList lines = bot->Out().split('\n').filter(" Играем с " + nick);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.front().contains(" " + c.named), qPrintable(lines.front()));
        }
        // The header in pieces, as a slow balancer may send it.
        {
            auto balancer = FromAddress("127.0.0.2", port);
            QVERIFY(balancer);
            balancer->Send("PROXY TCP4 198.51.");
            QTest::qWait(50);
            balancer->Send("100.9 127.0.0.1 513 2100\r");
            QTest::qWait(50);
            balancer->Send("\n" + Wire(u"infМедленный"));
            QVERIFY(balancer->Next());
            QVERIFY(bot->WaitForOutput("198.51.100.9:513 Играем с Медленный"));
        }
        // A balancer without a header, and a header from anyone else: closed, unanswered.
        auto headless = FromAddress("127.0.0.2", port);
        QVERIFY(headless);
        headless->Send(Wire(u"infБезЗаголовка"));
        QVERIFY(headless->WaitForClose());
        QVERIFY(headless->messages.isEmpty());
        auto forger = FromAddress("127.0.0.1", port);
        QVERIFY(forger);
        forger->Send("PROXY TCP4 192.0.2.66 127.0.0.1 1 2100\r\n" + Wire(u"infПодделка"));
        QVERIFY(forger->WaitForClose());
        QVERIFY(forger->messages.isEmpty());
        // A guest of its own, not through the balancer, is served as it is.
        Honest direct;
        QVERIFY(direct.Join(port, "Прямой"));
        QVERIFY(bot->Out().contains(QString("127.0.0.1:%1 Играем с Прямой").arg(direct.peer.socket->localPort())));
        QVERIFY(!bot->Out().contains("192.0.2.66"));
        QVERIFY(!bot->Out().contains("БезЗаголовка"));
    }

    // Without the option no header is read: a forged one names nobody.
    void noHeaderIsReadUnlessAsked()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--no-announce"});
        QVERIFY(bot);
        Peer forger;
        QVERIFY(forger.ConnectTo(port));
        forger.Send("PROXY TCP4 192.0.2.66 127.0.0.1 1 2100\r\n" + Wire(u"infПодделка"));
        Honest direct;
        QVERIFY(direct.Join(port, "Прямой"));
        QVERIFY(!bot->Out().contains("192.0.2.66"));
    }
};

QTEST_GUILESS_MAIN(tst_botserver)
#include "tst_botserver.moc"
