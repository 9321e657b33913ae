// The computer as a host that strangers may reach: each hostile peer against the real
// executable, with an honest match beside it that must go on being answered.
#include "BotProcess.h"
#include "computer/BotReport.h"
#include "tests/LoopbackDial.h"
#include "tests/ResidentMemory.h"

#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// A stranger's socket, outside the test's event loop: it blocks at most `timeoutMs` a call.
struct Stranger {
    int fd = -1;
    explicit Stranger(int port, int timeoutMs = 200, int receiveBuffer = 0)
        : fd(DialLoopback(port, timeoutMs, receiveBuffer))
    {}
    ~Stranger()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool Send(const QByteArray& bytes) const
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) > 0;
    }
    // True once the host has closed this connection (end of stream or reset), reading what comes.
    bool ClosedByHost(int withinMs) const
    {
        QElapsedTimer t;
        t.start();
        char buffer[4096];
        while (t.elapsed() < withinMs) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return true;
        }
        return false;
    }
};

QByteArray Moves(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += Wire(QByteArray("HOD") + QByteArray::number(1 + i % 9));
    return bytes;
}

// The host's end of the connection from `peerPort`, borrowed from its process (a child of
// the test's, so it may): -1 where the kernel lends none.
int HostEndOf(qint64 pid, int peerPort)
{
    const int process = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (process < 0)
        return -1;
    int found = -1;
    const QStringList fds =
        QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : fds) {
        const int fd = int(syscall(SYS_pidfd_getfd, process, name.toInt(), 0));
        if (fd < 0)
            continue;
        // A dual-stack listener's connections are IPv6, an IPv4 peer's mapped; the port is at
        // the same place in both.
        sockaddr_in6 peer{};
        socklen_t length = sizeof peer;
        if (found < 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
            && (peer.sin6_family == AF_INET || peer.sin6_family == AF_INET6) && ntohs(peer.sin6_port) == peerPort) {
            found = fd;
            continue;
        }
        ::close(fd);
    }
    ::close(process);
    return found;
}

}  // namespace

class tst_bothost : public QObject {
    Q_OBJECT
private slots:
    // 20 MB of moves in one go: the others are still answered at once, and the host is not
    // left busy with the flood after it stops.
    void pipeliningFloodHoldsUpNobody()
    {
        const int port = FreePort();
        auto bot = StartHost(port);
        QVERIFY(bot);
        Honest honest;
        QVERIFY(honest.Join(port));
        std::atomic<bool> done{false};
        std::thread flooder([&] {
            Stranger s(port, 2000);
            std::thread reader([&] {
                char sink[65536];
                while (!done && ::recv(s.fd, sink, sizeof sink, 0) != 0) {
                }
            });
            s.Send(Wire(u"infПоток"));
            const QByteArray block = Moves(20000);  // 100 KB
            for (int i = 0; i < 200 && !done; ++i)
                s.Send(block);
            done = true;
            ::shutdown(s.fd, SHUT_RDWR);
            reader.join();
        });
        const bool answered = honest.KeepsBeingAnswered([&] { return !done; });
        done = true;
        flooder.join();
        QVERIFY(answered);
        QVERIFY(honest.Answered(500));
    }

    // A storm of connects, each introduced and closed at once: newcomers are one share of the
    // host's work, so the match already playing is still answered at once.
    void connectStormHoldsUpNobody()
    {
        const int port = FreePort();
        auto bot = StartHost(port);
        QVERIFY(bot);
        Honest honest;
        QVERIFY(honest.Join(port));
        std::atomic<bool> done{false};
        std::vector<std::thread> storm;
        for (int i = 0; i < 4; ++i)
            storm.emplace_back([&] {
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 3000) {
                    Stranger s(port, 200);
                    s.Send(Wire(u"infНабег"));
                }
                done = true;
            });
        const bool answered = honest.KeepsBeingAnswered([&] { return !done; }, 300);
        done = true;
        for (std::thread& t : storm)
            t.join();
        QVERIFY(answered);
    }

    // A peer that finishes a game with every round of moves: the host writes at most a game's
    // line a second for it, and its statistics whole, with every game counted.
    void fastGamesWriteLittle()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--level", "easy"});
        QVERIFY(bot);
        const qsizetype before = bot->out.size();
        QElapsedTimer took;
        took.start();
        {
            Stranger s(port, 2000);
            std::atomic<bool> done{false};
            std::thread reader([&] {
                char sink[65536];
                while (!done && ::recv(s.fd, sink, sizeof sink, 0) != 0) {
                }
            });
            s.Send(Wire(u"infБыстрый"));
            const QByteArray rounds = Moves(9 * 200);
            for (int i = 0; i < 100; ++i)  // 180 000 moves
                s.Send(rounds);
            QTest::qWait(500);  // the last answers come
            done = true;
            ::shutdown(s.fd, SHUT_RDWR);
            reader.join();
        }
        QVERIFY(bot->WaitForOutput("*** Статистика:", 30000));
        const QString out = bot->Out().mid(before);
        const qsizetype gameLines = out.count(" Партия ");
        QVERIFY2(gameLines <= took.elapsed() / 1000 + 2, qPrintable(QString::number(gameLines)));
        static const QRegularExpression kGames("Матчи: (\\d+)");
        const int games = kGames.match(out).captured(1).toInt();
        QVERIFY2(games > 100, qPrintable(out.right(600)));  // every game counted all the same
        QVERIFY(out.contains("*** Статистика:"));
        QVERIFY2(bot->out.size() - before < 8000, qPrintable(QString::number(bot->out.size() - before)));
    }

    // Matches that end at once, one after another: the report keeps within its budget, and says
    // how much it held back; one budget for the host, however many workers.
    void matchFloodWritesLittle_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("one worker") << 1;
        QTest::newRow("four workers") << 4;
    }
    void matchFloodWritesLittle()
    {
        QFETCH(int, workers);
        const int port = FreePort();
        auto bot = StartHost(port, {"--workers", QString::number(workers)});
        QVERIFY(bot);
        const qsizetype before = bot->out.size();
        std::atomic<int> matches{0};
        QElapsedTimer took;
        took.start();
        std::thread flood([&] {
            while (took.elapsed() < 3000) {
                Stranger s(port, 500);
                if (s.Send(Wire(u"infНабег")))
                    ++matches;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(took.elapsed() >= 3000, 10000);
        flood.join();
        QVERIFY2(matches > 500, qPrintable(QString::number(matches)));
        QTest::qWait(500);  // the last ones are ended
        const qint64 wrote = bot->out.size() - before;
        // The README's promise: 4 KB a second, 64 KB at once.
        const qint64 budget = 64 * 1024 + 4 * 1024 * (took.elapsed() / 1000 + 2);
        QVERIFY2(wrote < budget, qPrintable(QString("%1 bytes for %2 matches").arg(wrote).arg(matches)));
    }

    // A peer that sends and never reads: the host holds little for it and drops it once it has
    // not read for the stall time.
    void peerThatNeverReadsIsBoundedThenDropped()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--stall-timeout", "2"});
        QVERIFY(bot);
        const qint64 before = ResidentKb(QString::number(bot->process.processId()));
        Honest honest;
        QVERIFY(honest.Join(port));
        std::atomic<bool> closed{false}, done{false};
        qint64 peak = 0;
        std::thread stranger([&] {
            Stranger s(port, 100, 4096);  // what the kernel holds for it fills soon
            s.Send(Wire(u"infГлухой"));
            const QByteArray block = Moves(20000);
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 15000 && !closed) {
                if (::send(s.fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL) < 0 && errno != EAGAIN
                    && errno != EWOULDBLOCK)
                    closed = true;
            }
            done = true;
        });
        const bool answered = honest.KeepsBeingAnswered([&] {
            peak = qMax(peak, ResidentKb(QString::number(bot->process.processId())));
            return !done;
        });
        stranger.join();
        QVERIFY(answered);
        QVERIFY2(closed, "the host did not drop the peer that never reads");
#ifndef VIHTOL_SANITIZED  // the sanitizer's quarantine keeps what the host frees
        QVERIFY2(peak - before < 8 * 1024, qPrintable(QString("grew by %1 KB").arg(peak - before)));
#else
        Q_UNUSED(before);
#endif
        QVERIFY(bot->WaitForOutput("не читал ответы"));
    }

    // A connection that never introduces itself is closed after the time given, and logged.
    void silentConnectionIsClosed()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--intro-timeout", "1"});
        QVERIFY(bot);
        Stranger silent(port);
        Honest honest;
        QVERIFY(honest.Join(port));
        QVERIFY(silent.ClosedByHost(5000));
        QVERIFY(bot->WaitForOutput("не представилось за 1 с"));
        QVERIFY(honest.Answered(1000));
    }

    // Beyond the cap on connections waiting for their introduction, the oldest is closed, so a
    // stranger renewing silent connections cannot shut out a guest that introduces itself.
    void waitingConnectionsAreCapped()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--max-waiting", "5"});
        QVERIFY(bot);
        std::vector<std::unique_ptr<Stranger>> silent;
        for (int i = 0; i < 5; ++i)
            silent.push_back(std::make_unique<Stranger>(port));
        QTest::qWait(200);
        silent.push_back(std::make_unique<Stranger>(port));
        QVERIFY(silent.front()->ClosedByHost(3000));
        QVERIFY(!silent.back()->ClosedByHost(300));
        QVERIFY(bot->WaitForOutput("самое старое закрыто"));
        Honest honest;
        QVERIFY(honest.Join(port));
    }

    // The cap on connections waiting for their introduction is the host's: four workers hold
    // 256 in all, not 256 each.
    void waitingCapHoldsForTheHost()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--workers", "4", "--max-waiting", "256"});
        QVERIFY(bot);
        std::vector<std::unique_ptr<Stranger>> silent;
        for (int i = 0; i < 320; ++i)
            silent.push_back(std::make_unique<Stranger>(port, 20));
        QTest::qWait(500);
        int closed = 0;
        for (auto& s : silent)
            closed += s->ClosedByHost(20);
        QVERIFY2(closed >= 320 - 256 && closed <= 320 - 256 + 8, qPrintable(QString::number(closed)));
        QVERIFY(bot->WaitForOutput("самое старое закрыто"));
    }

    // More connections than descriptors: the host neither spins nor stops serving; it says so
    // once, and takes a new guest by closing the oldest connection of the source holding the most.
    void descriptorTableRunsOut()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {}, {"--nofile=64:64"});
        QVERIFY(bot);
        std::vector<std::unique_ptr<Stranger>> many;
        for (int i = 0; i < 100; ++i)
            many.push_back(std::make_unique<Stranger>(port));  // the kernel queues what the host does not take
        QVERIFY(bot->WaitForOutput("Нет места для новых соединений"));
        const auto cpu = [&] {
            QFile stat(QString("/proc/%1/stat").arg(bot->process.processId()));
            stat.open(QIODevice::ReadOnly);
            const QList<QByteArray> fields = stat.readAll().split(' ');
            return fields.value(13).toLongLong() + fields.value(14).toLongLong();  // clock ticks
        };
        const qint64 start = cpu();
        QTest::qWait(2000);
        QVERIFY2(cpu() - start < 50, "the host spins while the table is full");  // under half a second
        Honest honest;  // from the same source as the strangers: its oldest gives way
        QVERIFY(honest.Join(port));
        QCOMPARE(bot->Out().count("Нет места для новых соединений"), 1);
    }

    // A 5 KB nickname is shown cut in every line but the statistics.
    void longNicknameKeepsTheOutputSmall()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--games", "6"});
        QVERIFY(bot);
        Honest honest;
        const QString nick(5000, u'Щ');
        QVERIFY(honest.Join(port, nick));
        QVERIFY(QTest::qWaitFor(
            [&] {
                honest.Answered(1000);
                return bot->Out().contains("*** Статистика:");
            },
            20000));
        QVERIFY(bot->WaitForOutput("Сыграно партий: 6"));
        int longLines = 0;
        for (const QString& line : bot->Out().split('\n'))
            longLines += line.size() > 300;
        QCOMPARE(longLines, 1);  // the statistics' "Компьютер с ..." keeps it whole
        QVERIFY(bot->Out().contains(QString(40, u'Щ') + "…"));
        QVERIFY(bot->out.size() < 30000);
    }

    // With --once, a connection that leaves without introducing itself uses nothing up.
    void onceCountsOnlyAMatch()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--once", "--games", "1"});
        QVERIFY(bot);
        {
            Stranger probe(port);
        }
        Honest honest;
        QVERIFY(honest.Join(port));
        QVERIFY(QTest::qWaitFor(
            [&] {
                honest.Answered(1000);
                return bot->Out().contains("матч окончен");
            },
            20000));
        QVERIFY(bot->WaitForExit());
        QVERIFY(bot->ExitedWith(0));
    }

    // As the guest: a host that hangs up before it answers is a failure.
    void guestOfAHostThatHangsUp()
    {
        QTcpServer host;
        QVERIFY(host.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&host, &QTcpServer::newConnection, [&] {
            QTcpSocket* s = host.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->disconnectFromHost(); });
        });
        Bot bot({"127.0.0.1", "--port", QString::number(host.serverPort())});
        QVERIFY(bot.WaitForExit());
        QVERIFY(bot.ExitedWith(1));
        QVERIFY(QString::fromUtf8(bot.process.readAllStandardError()).contains("ответа не было"));
    }

    // The host's end of a connection is set up as the window's: no delay, keep-alive, and a
    // vanished peer given up within a minute and a half.
    void acceptedConnectionIsTuned()
    {
        const int port = FreePort();
        auto bot = StartHost(port);
        QVERIFY(bot);
        Honest guest;
        QVERIFY(guest.Join(port, "Гость"));
        const int fd = HostEndOf(bot->process.processId(), guest.peer.socket->localPort());
        if (fd < 0)
            QSKIP("the kernel lends no descriptor of another process here");
        const struct {
            const char* name;
            int level, option, value;
        } expected[] = {
            {"TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, 1},
            {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1},
            {"TCP_KEEPIDLE", IPPROTO_TCP, TCP_KEEPIDLE, 15},
            {"TCP_KEEPINTVL", IPPROTO_TCP, TCP_KEEPINTVL, 5},
            {"TCP_KEEPCNT", IPPROTO_TCP, TCP_KEEPCNT, 18},
            {"TCP_USER_TIMEOUT", IPPROTO_TCP, TCP_USER_TIMEOUT, 90000},
            {"TCP_THIN_LINEAR_TIMEOUTS", IPPROTO_TCP, TCP_THIN_LINEAR_TIMEOUTS, 1},
        };
        for (const auto& e : expected) {
            int value = -1;
            socklen_t length = sizeof value;
            QVERIFY(getsockopt(fd, e.level, e.option, &value, &length) == 0);
            QVERIFY2(value == e.value, qPrintable(QString("%1 is %2, not %3").arg(e.name).arg(value).arg(e.value)));
        }
        ::close(fd);
    }

    // An IPv6 peer is named with its address in one pair of brackets.
    void ipv6PeerIsNamedOnce()
    {
        const int port = FreePort();
        auto bot = StartHost(port);
        QVERIFY(bot);
        Peer peer;
        peer.socket->connectToHost(QHostAddress::LocalHostIPv6, quint16(port));
        if (!peer.socket->waitForConnected(3000))
            QSKIP("no IPv6 loopback here");
        peer.Send(Wire(u"infШестой"));
        QVERIFY(bot->WaitForOutput("Играем с Шестой"));
        QVERIFY(bot->Out().contains(QString(" [::1]:%1 ").arg(peer.socket->localPort())));
        QVERIFY(!bot->Out().contains("[["));
    }
};

QTEST_GUILESS_MAIN(tst_bothost)
#include "tst_bothost.moc"
