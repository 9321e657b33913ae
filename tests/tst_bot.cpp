// The real vihtol-bot executable: against a raw peer that speaks exact bytes, and against the
// window in this process, as the host and as the guest. Every test runs on a port of its own.
#include "TestSupport.h"
#include "BotProcess.h"
#include "WindowPlays.h"
#include "WireMessage.h"
#include "computer/BotOptions.h"
#include "tests/MoveChoices.h"
#include "window/LogBox.h"
#include "core/CodePage.h"
#include "core/StreamSocket.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>
#include <random>

namespace {

// The window plays its side with the given level until its log shows the match's statistics.
bool PlaysTheMatch(TestWindow& w, BotLevel level, std::mt19937& random)
{
    // The log is read afresh on each pass, and a match not finished within WindowPlays' default 60
    // seconds gives false. Statistics already in the log would end the loop at once, so use a new
    // window for each match.
    return WindowPlays(w.w.get(), level, random, [&w] { return w.Log().contains("*** Статистика:"); });
}

}  // namespace

// The bot is a separate process, so its state is judged only from outside: the bytes on its
// socket, its printed output, and whether and how it exits. Output lines are waited for before
// they are relied on.
class tst_bot : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so no window starts with
    // settings saved by the one before.
    void init() { ClearSettings(); }

    void hostAnswersPlaysAndClosesAfterItsGames()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--nick", "Робот", "--level", "hard", "--games", "3", "--seed", "5"});
        QVERIFY(bot);
        Peer peer;
        QVERIFY(peer.ConnectTo(port));
        peer.Send(Wire(u"infПетя"));
        QCOMPARE(peer.Next(), std::optional<QString>("in2Робот"));
        QCOMPARE(peer.buffer, QByteArray());
        // The bot holds X in the first game and moves at once; X passes every game.
        Referee game;
        // The argument says whether the peer opens the first game: false here, where the bot hosts
        // and holds X, and true in the guest test, where the peer is the host.
        game.Start(false);
        std::mt19937 random(3);
        QVERIFY(PlayAgainst(peer, game, 3, random));
        QVERIFY(peer.WaitForClose());
        QVERIFY(peer.messages.isEmpty());  // the close came with nothing after the last move
        // The match ended by its --games count; the peer sent no "cls". The bot's own count of 3
        // must agree with the games the referee saw.
        QVERIFY(bot->WaitForOutput("Матчи: 3"));
        QVERIFY(bot->Out().contains("Робот с Петя"));
        QCOMPARE(game.Won(), 0);                             // hard never loses
        QVERIFY(bot->process.state() == QProcess::Running);  // a host goes on serving
    }

    // The garbage goes in around legal play over four games. Afterwards the bot must count exactly
    // four games, still be running, and have sent nothing beyond its expected messages.
    void ruleBreakingPeerIsIgnored()
    {
        const int port = FreePort();
        // With a pause before each answer, a second move sent right after the peer's own is out
        // of turn whenever the bot reads it.
        auto bot = StartHost(port, {"--level", "medium", "--think", "100"});
        QVERIFY(bot);
        Peer peer;
        QVERIFY(peer.ConnectTo(port));
        // All four messages go in one send. The first message back must be the answer to "inf",
        // which shows that the move, the early "in2" and the "noc" before it drew no reply.
        peer.Send(Wire("HOD5") + Wire("in2X") + Wire("noc") + Wire(u"infПетя"));  // moves before any game
        QCOMPARE(peer.Next(), std::optional<QString>("in2Компьютер"));
        Referee game;
        game.Start(false);
        std::mt19937 random(11);
        // Before each of its moves the peer moves onto every taken cell and onto no cell, and sends
        // garbage and an over-long message; after it, it moves again out of turn. None of it
        // reaches the bot's board.
        const Noise noise = [](const Referee& g, int move, const QByteArray& moveMessage) {
            // HOD0 and HOD10 lie outside cells 1 to 9, while HODx and HOD carry no number. The run
            // of 70 * 1024 = 71680 bytes exceeds the 65536 a message may have, and the last two
            // repeat an introduction in the middle of a game.
            QByteArray before = Wire("HOD0") + Wire("HODx") + Wire("HOD") + Wire("HOD10") + Wire("zz") + Wire("xyz12")
                + QByteArray(70 * 1024, 'a') + '\0' + Wire("inf2") + Wire("in2X");
            QByteArray after;
            // Taken cells go before the move, and the first free cell other than the move goes
            // after it. With 1 and 5 taken and a move to 2, before gains HOD1 and HOD5 and after
            // is HOD3. When the move fills the last free cell, after stays empty.
            for (int cell = 1; cell <= 9; ++cell) {
                if (!g.Free(cell))
                    before += Wire(QStringLiteral("HOD%1").arg(cell));
                else if (cell != move && after.isEmpty())
                    after = Wire(QStringLiteral("HOD%1").arg(cell));
            }
            if (g.Ends(move))
                after.clear();  // the next game may be the peer's to open: that move would count
            return before + moveMessage + after;
        };
        QVERIFY(PlayAgainst(peer, game, 4, random, noise));
        // No --games was passed, so here it is the peer that ends the match.
        peer.Send(Wire("cls"));
        QVERIFY(peer.WaitForClose());
        QVERIFY(bot->WaitForOutput("Матчи: 4"));
        QVERIFY(bot->process.state() == QProcess::Running);
        // Checked only after the close, when no late reply to the garbage can still be on its way.
        QVERIFY(peer.messages.isEmpty());
    }

    // Each match has its own socket and its own referee, so a move applied to the wrong board
    // would show up as a disagreement in one of them.
    void twoMatchesAtOnceDoNotMeet()
    {
        const int port = FreePort();
        auto bot = StartHost(port, {"--level", "hard"});
        QVERIFY(bot);
        Peer a, b;
        QVERIFY(a.ConnectTo(port));
        QVERIFY(b.ConnectTo(port));
        a.Send(Wire(u"infА"));
        b.Send(Wire(u"infБ"));
        QCOMPARE(a.Next(), std::optional<QString>("in2Компьютер"));
        QCOMPARE(b.Next(), std::optional<QString>("in2Компьютер"));
        Referee ga, gb;
        ga.Start(false);
        gb.Start(false);
        std::mt19937 random(1);
        // Move by move in turn, so that each bot move lands between the other match's moves.
        for (int games = 1; games <= 2; ++games) {
            QVERIFY(PlayAgainst(a, ga, games, random));
            QVERIFY(PlayAgainst(b, gb, games, random));
        }
        // abort() drops the connection at once with no "cls" before it. The bot has to notice the
        // loss from the socket alone, and the other match must then continue from where it stood.
        a.socket->abort();  // one peer vanishes mid-match
        QVERIFY(bot->WaitForOutput("Соперник закрыл соединение"));
        QVERIFY(PlayAgainst(b, gb, 4, random));
        Peer c;  // the listener stays open
        QVERIFY(c.ConnectTo(port));
        c.Send(Wire(u"infВ"));
        QCOMPARE(c.Next(), std::optional<QString>("in2Компьютер"));
    }

    void guestIntroducesGreetsAndFollowsTheHost()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which serverPort() then reports. Listening
        // starts before the bot does, so its connection cannot be refused.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Bot bot({"127.0.0.1", "--port", QString::number(server.serverPort()), "--think", "0", "--nick", "Робот",
                 "--greet", "Привет, удачи!", "--level", "easy"});
        // The timeout must be given: the default is 0, which would not wait for a process that is
        // still starting.
        QVERIFY(server.waitForNewConnection(10000));
        Peer peer(server.nextPendingConnection());
        QCOMPARE(peer.Next(), std::optional<QString>("infРобот"));
        peer.Send(Wire(u"in3Вася") + Wire(u"in2Вася"));
        // The greeting is the first message back after both "in3" and "in2", so "in3" draws no
        // answer of its own.
        QCOMPARE(peer.Next(), std::optional<QString>("txtПривет, удачи!"));
        peer.Send(Wire(u"txtКак дела?\r\nхорошо"));
        Referee game;
        game.Start(true);  // the host holds X and moves first
        std::mt19937 random(2);
        QVERIFY(PlayAgainst(peer, game, 2, random));
        // The line break inside the chat text is printed as a single ↵, which keeps one message on
        // one line of output.
        QVERIFY(bot.WaitForOutput("Вася: Как дела?↵хорошо"));
        peer.Send(Wire("cls"));
        // A guest's program ends with its match, unlike a host started without --once.
        QVERIFY(bot.WaitForExit());
        QVERIFY(bot.ExitedWith(0));
        QVERIFY(bot.Out().contains("Матчи: 2"));
    }

    void guestRefusedAnswersClsAndFails()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Bot bot({"127.0.0.1", "--port", QString::number(server.serverPort())});
        QVERIFY(server.waitForNewConnection(10000));
        Peer peer(server.nextPendingConnection());
        QCOMPARE(peer.Next(), std::optional<QString>("infКомпьютер"));
        peer.Send(Wire(u"nocВася"));
        QCOMPARE(peer.Next(), std::optional<QString>("cls"));
        QVERIFY(bot.WaitForExit());
        // Status 1 tells a refusal from a match that was played, which gives 0, and from a bad
        // option, which gives 2. No game took place, so no statistics are printed either.
        QVERIFY(bot.ExitedWith(1));
        QVERIFY(QString::fromUtf8(bot.process.readAllStandardError()).contains("Пользователь Вася отказался."));
        QVERIFY(!bot.Out().contains("Статистика"));
    }

    void windowHostsTheBot_data()
    {
        QTest::addColumn<int>("botLevel");
        QTest::addColumn<int>("windowLevel");
        QTest::addColumn<int>("games");
        // With perfect play on both sides no game can be won, so this row expects 50 draws and a
        // score of 0:0. The next row fixes only the window's side of the score at 0.
        QTest::newRow("hard against hard: every game drawn") << int(BotLevel::Hard) << int(BotLevel::Hard) << 50;
        QTest::newRow("hard against easy: never loses") << int(BotLevel::Hard) << int(BotLevel::Easy) << 30;
    }
    void windowHostsTheBot()
    {
        QFETCH(int, botLevel);
        QFETCH(int, windowLevel);
        QFETCH(int, games);
        const int port = FreePort();
        TestWindow w(port);
        w->txtNick->setText("Вася");
        // The window must hold the port before the bot is started as its guest. A port taken by
        // something else fails here instead of as a timeout later.
        QCOMPARE(w->Sock->State(), int(StreamSocket::sckListening));
        Bot bot({"127.0.0.1", "--port", QString::number(port), "--think", "0", "--level", LevelName(BotLevel(botLevel)),
                 "--games", QString::number(games)});
        std::mt19937 random(4);
        QVERIFY(PlaysTheMatch(w, BotLevel(windowLevel), random));
        // The whole list is compared, so the question must have been asked exactly once.
        // ScriptedBoxes answers yes by default, which accepts the bot.
        QCOMPARE(w.boxes.questions,
                 QStringList{"С вами хочет порубиться Компьютер (127.0.0.1). Принять соединение ???"});
        const QString log = w.Log();
        QVERIFY(log.contains("Вы играете с Компьютер ..."));
        QVERIFY(log.contains("*** Статистика:\r\nВася с Компьютер\r\n"));
        QVERIFY(log.contains(QStringLiteral("\r\nМатчи: %1\r\n").arg(games)));
        if (windowLevel == int(BotLevel::Hard)) {
            QVERIFY(
                log.contains(QStringLiteral("\r\nНичья: %1 раз(а)\r\nСчет: 0:0\r\n--------\r\nНИЧЬЯ...").arg(games)));
        } else {
            // The window's wins come first in the score and the bot's vary, so the text stops
            // after the colon. The line break and label in front keep a score such as 10:3 from
            // matching.
            QVERIFY(log.contains("\r\nСчет: 0:"));
            QVERIFY(!log.contains("Вы выйграли у"));
        }
        QVERIFY(bot.WaitForExit());
        QVERIFY(bot.ExitedWith(0));
        QVERIFY(bot.Out().contains(QStringLiteral("Матчи: %1").arg(games)));
    }

    void windowJoinsTheBot()
    {
        const int port = FreePort();
        // The bot has to be started before the window: a window made on a free port listens on it
        // itself, as in windowHostsTheBot, and the bot could not host there.
        auto bot = StartHost(port, {"--level", "hard", "--games", "20", "--once", "--nick", "Робот"});
        QVERIFY(bot);
        TestWindow w(port);  // the port is the bot's: the window cannot listen, it connects
        QCOMPARE(w->Sock->State(), int(StreamSocket::sckClosed));
        w->txtNick->setText("Петя");
        w->cmdConnect->click();
        std::mt19937 random(8);
        QVERIFY(PlaysTheMatch(w, BotLevel::Easy, random));
        const QString log = w.Log();
        QVERIFY(log.contains("Вы играете с Робот ..."));
        QVERIFY(log.contains("*** Статистика:\r\nПетя с Робот\r\n"));
        QVERIFY(log.contains("\r\nМатчи: 20\r\n"));
        QVERIFY(log.contains("\r\nСчет: 0:"));
        QVERIFY(!log.contains("Вы выйграли у"));
        QVERIFY(bot->WaitForExit());  // --once: one match, then the program ends
        QVERIFY(bot->ExitedWith(0));
    }

    void failuresNameWhatFailed_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("port taken") << "port";
        QTest::newRow("refused") << "refused";
        QTest::newRow("unknown host") << "host";
        QTest::newRow("bad option") << "option";
    }
    void failuresNameWhatFailed()
    {
        QFETCH(QString, what);
        const int port = FreePort();
        // Declared outside the branch so that it still holds the port while the bot runs; its
        // destructor would release it.
        QTcpServer holder;
        QStringList args{"--port", QString::number(port)};
        QString expected;
        int status = 1;
        if (what == "port") {
            QVERIFY(holder.listen(QHostAddress::Any, quint16(port)));
            expected = QStringLiteral("порт %1 занят").arg(port);
        } else if (what == "refused") {
            // An address argument makes the bot a guest. Without one, as in the "port" row, it
            // hosts. Nothing listens on the port here, so the connection is refused.
            args.prepend("127.0.0.1");
            expected = QStringLiteral("127.0.0.1:%1: В соединении отказано").arg(port);
        } else if (what == "host") {
            // Names under .invalid are reserved and never resolve. The expected text stops after
            // the port because the reason that follows is left unchecked.
            args.prepend("no-such-host.invalid");
            expected = QStringLiteral("no-such-host.invalid:%1: ").arg(port);
        } else {
            args << "--level"
                 << "expert";
            expected = "--level";
            // A bad command line has its own status, 2, while the three network failures share 1.
            status = 2;
        }
        Bot bot(args);
        // A failing name lookup can be slow, hence the long wait.
        QVERIFY(bot.WaitForExit(30000));
        QVERIFY(bot.ExitedWith(status));
        const QString err = QString::fromUtf8(bot.process.readAllStandardError());
        QVERIFY2(err.startsWith("vihtol-bot: ") && err.contains(expected), qPrintable(err));
    }

    void sigtermMidMatchClosesCleanly_data()
    {
        QTest::addColumn<bool>("host");
        QTest::newRow("host") << true;
        QTest::newRow("guest") << false;
    }
    void sigtermMidMatchClosesCleanly()
    {
        QFETCH(bool, host);
        std::unique_ptr<Bot> bot;
        Peer* peer = nullptr;
        std::unique_ptr<Peer> own;
        QTcpServer server;
        if (host) {
            const int port = FreePort();
            bot = StartHost(port);
            QVERIFY(bot);
            own = std::make_unique<Peer>();
            QVERIFY(own->ConnectTo(port));
            own->Send(Wire(u"infПетя"));
        } else {
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            bot = std::make_unique<Bot>(QStringList{"127.0.0.1", "--port", QString::number(server.serverPort())});
            QVERIFY(server.waitForNewConnection(10000));
            own = std::make_unique<Peer>(server.nextPendingConnection());
            QCOMPARE(own->Next(), std::optional<QString>("infКомпьютер"));
            own->Send(Wire(u"in2Вася"));
        }
        peer = own.get();
        // The signal must not be sent earlier: before this line the match has not begun, and the
        // statistics checked at the end would have nothing to report.
        QVERIFY(bot->WaitForOutput("Играем с "));
        ::kill(pid_t(bot->process.processId()), SIGTERM);
        QVERIFY(peer->WaitForClose());
        QVERIFY(bot->WaitForExit());
        // SIGTERM left to its default action would kill the process with no exit status of its own
        // and no statistics. Status 0 together with the printed statistics shows that the bot
        // handled the signal and ended the match itself.
        QVERIFY(bot->ExitedWith(0));
        QVERIFY(bot->Out().contains("*** Статистика:"));
    }
};

// Creates the application object that the windows need before any test runs. The .moc file is
// included below it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_bot)
#include "tst_bot.moc"
