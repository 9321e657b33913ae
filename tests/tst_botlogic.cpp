// The computer's pure pieces: the move chooser at each level, its game by the window's rules,
// its command line and the lines it prints.
#include "computer/BotGame.h"
#include "computer/BotOptions.h"
#include "computer/BotReport.h"
#include "host/HostShared.h"
#include "host/HostStatus.h"
#include "host/MetricsText.h"
#include "tests/MoveChoices.h"
#include "host/ProxyHeader.h"
#include "host/ServiceManager.h"
#include "host/SourceKey.h"
#include "host/SourcePenalties.h"
#include "host/SourceRotation.h"
#include "host/SourceTable.h"
#include "computer/ThinkQueue.h"
#include "tests/BoardPicture.h"

#include <QtTest>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// Runs the computer's decision and text code in process, with hand-made inputs and no network.
// Where a slot has a partner ending in _data, Qt Test calls that partner first to fill a table,
// and the slot then runs once per row. Time is mostly passed in as plain milliseconds, so pauses,
// penalties and refills are checked without waiting; the test that forks is the exception and
// reads the real clock. The recursive walk at the top plays out whole games for the first test.
// Each slot builds the objects it needs itself, so the slots share no state and may run alone or
// in any order.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Whatever is not exactly X gives X, an empty mark included; the walk calls it with X or O alone.
QString Other(const QString& mark)
{
    return mark == u"X" ? QStringLiteral("O") : QStringLiteral("X");
}

// One tally is passed by reference through the whole recursion. The same final board reached by
// two orders of moves counts as two games, since lines of play are counted, not positions.
struct Walk {
    int games = 0;
    int losses = 0;
    int missedWins = 0;  // a position where a win was on the board and a candidate was not one
    // Open positions where hard offered no move. Without this count such a line would simply stop
    // there, adding neither a game nor a loss, and the walk would look clean.
    int emptyChoices = 0;
};

// Every line of play of the opponent against every move hard may pick, from `cells` with
// `toMove` to move.
void WalkHard(BoardCaptions& cells, const QString& bot, const QString& toMove, Walk& w)
{
    // The board is judged before anyone moves, so no move is asked for on a finished one. The
    // verdict is from the bot's side, which is why OpponentWins is the loss to count. Each call
    // puts one more mark down, so the depth is bounded by the nine cells.
    const BoardOutcome outcome = JudgeBoard(cells, bot);
    if (outcome != BoardOutcome::Open) {
        ++w.games;
        w.losses += outcome == BoardOutcome::OpponentWins;
        return;
    }
    if (toMove == bot) {
        const QList<int> moves = HardMoves(cells, bot);
        w.emptyChoices += moves.isEmpty();
        // Taken before the loop below puts marks on the board, because both lists must describe
        // the same position.
        const QList<int> wins = WinningCells(cells, bot);
        for (int cell : moves) {
            // Counted per candidate, not per position: with a win on the board and two candidates
            // that do not take it, the tally grows by two.
            if (!wins.isEmpty() && !wins.contains(cell))
                ++w.missedWins;
            // One board serves the whole recursion, so the mark is put down, the rest is played
            // out and the cell is cleared again. A mark left behind would spoil the sibling moves
            // still to be tried.
            cells[cell] = bot;
            WalkHard(cells, bot, Other(bot), w);
            cells[cell].clear();
        }
    } else {
        // Easy's list is all the free cells, so the opponent tries its poor moves as well as its
        // good ones and no reply is left out.
        for (int cell : EasyMoves(cells)) {
            cells[cell] = toMove;
            WalkHard(cells, bot, bot, w);
            cells[cell].clear();
        }
    }
}

}  // namespace

// There are no fields and no init or cleanup slots, so a new test adds its own slot and, if it is
// driven by a table, a partner of the same name ending in _data.
class tst_botlogic : public QObject {
    Q_OBJECT
private slots:
    // The rows vary the bot's mark, not who begins: X moves first in both, so holding O means
    // answering the opponent's opening.
    void hardNeverLosesAndWinsAtOnce_data()
    {
        QTest::addColumn<QString>("bot");
        QTest::newRow("holding X") << "X";
        QTest::newRow("holding O") << "O";
    }
    void hardNeverLosesAndWinsAtOnce()
    {
        QFETCH(QString, bot);
        BoardCaptions cells;
        Walk w;
        WalkHard(cells, bot, QStringLiteral("X"), w);
        // Guards against an empty success: a walk that broke off early would also show zeros in
        // the three counts below.
        QVERIFY(w.games > 100);
        QCOMPARE(w.losses, 0);
        QCOMPARE(w.missedWins, 0);
        QCOMPARE(w.emptyChoices, 0);
    }

    // A board is nine characters, cell 1 first and three to a row, with a dot for a free cell. In
    // XO.X.O..X the dots stand at 3, 5, 7 and 8. The expected moves are compared as a list, so
    // their ascending order matters too.
    void levelsChoose_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QList<int>>("moves");
        const int easy = int(BotLevel::Easy), medium = int(BotLevel::Medium), hard = int(BotLevel::Hard);
        QTest::newRow("easy: every free cell and only those") << easy << "XO.X.O..X"
                                                              << "O" << QList<int>{3, 5, 7, 8};
        QTest::newRow("easy: a full board has none") << easy << "XOXXOOOXX"
                                                     << "X" << QList<int>{};
        QTest::newRow("medium: takes its win") << medium << "XX.OO...."
                                               << "X" << QList<int>{3};
        // The same board as the row above, seen from the other side. O holds 4 and 5, so 6 wins at
        // once, while 3 would merely block X's 1 and 2; the win has to come first.
        QTest::newRow("medium: a win before a block") << medium << "XX.OO...."
                                                      << "O" << QList<int>{6};
        QTest::newRow("medium: blocks a single threat") << medium << "X...X...."
                                                        << "O" << QList<int>{9};
        // X holds 1, 3 and 5: 2 completes 1-2-3, 7 completes 3-5-7 and 9 completes 1-5-9. The
        // fourth free cell, 4, wins nothing and must be missing from the list.
        QTest::newRow("medium: any of three wins") << medium << "X.X.XO.O."
                                                   << "X" << QList<int>{2, 7, 9};
        QTest::newRow("medium: no threat, any free cell") << medium << "X...O...."
                                                          << "X" << QList<int>{2, 3, 4, 6, 7, 8, 9};
        QTest::newRow("hard: a win now before a win later") << hard << "XX.OO...."
                                                            << "X" << QList<int>{3};
        QTest::newRow("hard: blocks") << hard << "XX..O...."
                                      << "O" << QList<int>{3};
        // A corner loses here. If O takes 3, it threatens 7 through the centre; X blocks at 7 and
        // now threatens both 4 (1-4-7) and 8 (7-8-9), and O can stop just one. An edge makes X
        // answer a threat without gaining two.
        QTest::newRow("hard: the fork's answer is an edge") << hard << "X...O...X"
                                                            << "O" << QList<int>{2, 4, 6, 8};
        // No opening loses against best play and none forces a win, so all nine are equal to hard.
        // The seed test further down relies on this wide choice.
        QTest::newRow("hard: first move, all draw equally") << hard << "........."
                                                            << "X" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("hard: answer to a corner is the centre") << hard << "X........"
                                                                << "O" << QList<int>{5};
    }
    void levelsChoose()
    {
        QFETCH(int, level);
        QFETCH(QString, board);
        QFETCH(QString, mine);
        QFETCH(QList<int>, moves);
        QCOMPARE(CandidateMoves(BotLevel(level), Board(qPrintable(board)), mine), moves);
        // The fixed seed makes a failure repeat. Whichever candidate it picks is accepted below,
        // so the test does not depend on how the choice is drawn from the generator.
        std::mt19937 random(7);
        const int chosen = ChooseMove(BotLevel(level), Board(qPrintable(board)), mine, random);
        // Zero is the answer for no move, which works because cells are numbered from 1. It must
        // come exactly when the candidate list is empty.
        QCOMPARE(chosen == 0, moves.isEmpty());
        QVERIFY(chosen == 0 || moves.contains(chosen));
    }

    void chooserVariesWithTheSeedAndRepeatsWithIt()
    {
        // Twenty choices are drawn from one generator on an empty board, where there are nine
        // candidates each time. The generator is made inside the lambda, so each call starts again
        // from its seed.
        auto firstMoves = [](quint32 seed) {
            std::mt19937 random(seed);
            QList<int> out;
            for (int i = 0; i < 20; ++i)
                out << ChooseMove(BotLevel::Hard, BoardCaptions{}, QStringLiteral("X"), random);
            return out;
        };
        QCOMPARE(firstMoves(1), firstMoves(1));
        // The comparison above would also pass for a chooser that ignored its generator and played
        // the same cell each time; this one would not.
        QVERIFY(firstMoves(1) != firstMoves(2));
    }

    void gameFollowsTheWindowsRules()
    {
        BotGame host;
        host.Start(true);
        QCOMPARE(host.MyMark(), QString("X"));
        QVERIFY(host.MyTurn());
        bool applied = true;
        // The flag reports whether the move was taken. It starts as true here, so the check proves
        // that a refusal writes false instead of leaving the variable alone.
        host.ApplyPeer("5", &applied);  // out of turn
        QVERIFY(!applied);
        QCOMPARE(host.Sides()[5], kFree);
        host.PlayOwn(1, &applied);
        QVERIFY(applied);
        host.PlayOwn(2, &applied);  // twice in a row
        QVERIFY(!applied);
        // X has just moved, so it is the peer's turn and these are refused for what they say, not
        // for when they come. Cell 1 is taken, 10 and 0 are off the board, and the other two hold
        // no number.
        for (const char* bad : {"1", "", "x", "10", "0"}) {
            host.ApplyPeer(bad, &applied);  // taken, or no cell
            QVERIFY2(!applied, bad);
        }
        // A leading space and trailing letters are tolerated, so this plays cell 4. Together with
        // the refusal of "10" above, it shows that the whole run of digits is read, not its first
        // digit.
        QCOMPARE(host.ApplyPeer(" 4abc", &applied), BoardOutcome::Open);
        QVERIFY(applied);
        QCOMPARE(host.Sides()[4], kOpponent);
        // The flag may be left out when the result is not wanted. X now holds 1 and 2 against the
        // peer's 4 and 5, so the move to 3 ends the game.
        host.PlayOwn(2);
        host.ApplyPeer("5");
        QCOMPARE(host.PlayOwn(3), BoardOutcome::LocalWins);
        // The next game is set up at once: X has passed to the peer, who moves first.
        QCOMPARE(host.LocalScore(), QString("1"));
        // The count already includes the game just set up: one is finished and the second is under
        // way, its board empty again.
        QCOMPARE(host.GameCount(), 2);
        QCOMPARE(host.MyMark(), QString("O"));
        QVERIFY(!host.MyTurn());
        QCOMPARE(host.Sides()[1], kFree);
        // A drawn game, the peer holding X: X passes back whatever the result.
        for (auto [peer, own] : {std::pair{1, 5}, {9, 2}, {8, 7}, {3, 6}, {4, 0}}) {
            // The peer, as X, takes 1, 9, 8, 3 and 4; the own side takes 5, 2, 7 and 6. That fills
            // the board as X O X, X O O, O X X, with no line for either. The own move of 0 in the
            // last pair marks that there is no ninth reply, since the peer's fifth move ends the
            // game.
            host.ApplyPeer(QByteArray::number(peer), &applied);
            QVERIFY(applied);
            if (own)
                QCOMPARE(host.PlayOwn(own), BoardOutcome::Open);
        }
        QCOMPARE(host.Draws(), 1);
        QCOMPARE(host.MyMark(), QString("X"));
        QVERIFY(host.MyTurn());

        BotGame guest;
        QVERIFY(!guest.Started());
        // With no game started there is no turn to take, so the move is refused rather than kept
        // for later.
        guest.ApplyPeer("5", &applied);  // before any game
        QVERIFY(!applied);
        guest.Start(false);
        QCOMPARE(guest.MyMark(), QString("O"));
        QVERIFY(!guest.MyTurn());
    }

    // An accepted row spells out all the options as one line, which must follow the format built
    // in options() field by field. A new option or a changed default therefore has to be edited in
    // these strings too. A refused row leaves that column empty, and it is not read.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");     // a part of the message; empty: accepted
        QTest::addColumn<QString>("expected");  // what was taken, when accepted
        const QString host = " intro=30 idle=1800 stall=60 waiting=256 window=0 announce=1 workers=1 proxy=";
        const QString defaults =
            "host= port=2100 nick=Компьютер level=medium think=600 games=0 once=0 seed=- greet=-" + host;
        QTest::newRow("none: host on 2100") << QStringList{} << "" << defaults;
        // Covers both spellings of a value, as the next argument and after an equals sign. A bare
        // word is the address to dial, and the host's own settings keep their defaults beside it.
        QTest::newRow("everything") << QStringList{"example.org", "--port",  "2101",    "--nick=Робот", "--level",
                                                   "hard",        "--think", "0",       "--games",      "3",
                                                   "--seed",      "42",      "--greet", "Привет"}
                                    << ""
                                    << "host=example.org port=2101 nick=Робот level=hard think=0 games=3 once=0 "
                                       "seed=42 greet=Привет"
                + host;
        // The seed is the largest that 32 bits hold; one more is refused in a later row. An empty
        // greeting is a value of its own and shows as nothing after greet=, while a greeting not
        // given shows as a dash.
        QTest::newRow("once, seed at its top") << QStringList{"--once", "--seed=4294967295", "--greet", ""} << ""
                                               << "host= port=2100 nick=Компьютер level=medium think=600 games=0 "
                                                  "once=1 seed=4294967295 greet="
                + host;
        QTest::newRow("the host's guard")
            << QStringList{"--intro-timeout", "5",      "--idle-timeout=86400", "--stall-timeout", "1",
                           "--max-waiting",   "1000000"}
            << ""
            << "host= port=2100 nick=Компьютер level=medium think=600 games=0 once=0 "
               "seed=- greet=- intro=5 idle=86400 stall=1 waiting=1000000 window=0 "
               "announce=1 workers=1 proxy=";
        // The option fills in the local address by itself, which is why a later row refuses it
        // together with an address.
        QTest::newRow("--window: the local window") << QStringList{"--window", "--level", "hard"} << ""
                                                    << "host=127.0.0.1 port=2100 nick=Компьютер level=hard think=600 "
                                                       "games=0 once=0 seed=- greet=- intro=30 idle=1800 stall=60 "
                                                       "waiting=256 window=1 announce=1 workers=1 proxy=";
        QTest::newRow("--no-announce") << QStringList{"--no-announce"} << ""
                                       << "host= port=2100 nick=Компьютер level=medium think=600 games=0 once=0 "
                                          "seed=- greet=- intro=30 idle=1800 stall=60 waiting=256 window=0 "
                                          "announce=0 workers=1 proxy=";
        const QString plain = "host= port=2100 nick=Компьютер level=medium think=600 games=0 once=0 seed=- greet=- "
                              "intro=30 idle=1800 stall=60 waiting=256 window=0 announce=1";
        // Zero workers is accepted and kept as zero here. A bare address becomes a subnet of
        // itself, /32 for IPv4 and /128 for IPv6, and the space after a comma is dropped.
        QTest::newRow("a server: workers and its balancers")
            << QStringList{"--workers", "0", "--proxy-from", "10.0.0.5, 192.168.1.0/24,2001:db8::/32,::1"} << ""
            << plain + " workers=0 proxy=10.0.0.5/32,192.168.1.0/24,2001:db8::/32,::1/128";
        QTest::newRow("workers at their top") << QStringList{"--workers=1024"} << "" << plain + " workers=1024 proxy=";
        QTest::newRow("too many workers") << QStringList{"--workers", "1025"} << "--workers"
                                          << "";
        QTest::newRow("negative workers") << QStringList{"--workers", "-1"} << "--workers"
                                          << "";
        QTest::newRow("a balancer that is a name") << QStringList{"--proxy-from", "lb.example.org"} << "lb.example.org"
                                                   << "";
        // A gap between two commas is an error, not something to skip, so a slip in the list does
        // not pass unnoticed.
        QTest::newRow("an empty balancer") << QStringList{"--proxy-from", "10.0.0.1,,10.0.0.2"} << "--proxy-from"
                                           << "";
        QTest::newRow("a bad subnet") << QStringList{"--proxy-from", "10.0.0.0/33"} << "10.0.0.0/33"
                                      << "";
        // Asking for help is no error and does not disturb the other options, which still hold
        // their defaults; the request is a flag beside them.
        QTest::newRow("-h") << QStringList{"-h"} << "" << defaults + " help";
        QTest::newRow("--help") << QStringList{"--help"} << "" << defaults + " help";
        QTest::newRow("-v") << QStringList{"-v"} << "" << defaults + " version";
        QTest::newRow("--version") << QStringList{"--version"} << "" << defaults + " version";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "неизвестный параметр --bogus"
                                        << "";
        QTest::newRow("short unknown") << QStringList{"-x"} << "неизвестный параметр -x"
                                       << "";
        // Short options are not bundled: the message must name -hv as a whole, not read it as -h
        // and -v.
        QTest::newRow("two short at once") << QStringList{"-hv"} << "неизвестный параметр -hv"
                                           << "";
        QTest::newRow("port zero") << QStringList{"--port", "0"} << "--port"
                                   << "";
        QTest::newRow("port too big") << QStringList{"--port=65536"} << "--port"
                                      << "";
        QTest::newRow("port not a number") << QStringList{"--port", "21a"} << "--port"
                                           << "";
        // Ports are written in digits alone. A sign is refused even though 21 itself would be in
        // range.
        QTest::newRow("port with a sign") << QStringList{"--port", "+21"} << "--port"
                                          << "";
        QTest::newRow("missing value") << QStringList{"--level"} << "не хватает значения"
                                       << "";
        QTest::newRow("bad level") << QStringList{"--level", "expert"} << "--level"
                                   << "";
        QTest::newRow("negative think") << QStringList{"--think", "-1"} << "--think"
                                        << "";
        QTest::newRow("games zero") << QStringList{"--games", "0"} << "--games"
                                    << "";
        QTest::newRow("seed too big") << QStringList{"--seed", "4294967296"} << "--seed"
                                      << "";
        QTest::newRow("two addresses") << QStringList{"a", "b"} << "адрес"
                                       << "";
        QTest::newRow("once as guest") << QStringList{"a", "--once"} << "--once"
                                       << "";
        QTest::newRow("value on a flag") << QStringList{"--once=1"} << "--once"
                                         << "";
        QTest::newRow("value on help") << QStringList{"--help=1"} << "--help"
                                       << "";
        QTest::newRow("intro-timeout zero") << QStringList{"--intro-timeout", "0"} << "--intro-timeout"
                                            << "";
        // Ten days are 10 × 86400 = 864000 seconds, so this is the first value past the limit.
        QTest::newRow("idle-timeout past ten days") << QStringList{"--idle-timeout=864001"} << "--idle-timeout"
                                                    << "";
        QTest::newRow("stall-timeout not a number") << QStringList{"--stall-timeout", "1m"} << "--stall-timeout"
                                                    << "";
        QTest::newRow("max-waiting zero") << QStringList{"--max-waiting", "0"} << "--max-waiting"
                                          << "";
        QTest::newRow("window with an address") << QStringList{"--window", "10.0.0.1"} << "--window"
                                                << "";
        // Here --once comes before --window and the message must still name --window, so the clash
        // is found whichever is written first.
        QTest::newRow("window with once") << QStringList{"--once", "--window"} << "--window"
                                          << "";
        QTest::newRow("value on no-announce") << QStringList{"--no-announce=0"} << "--no-announce"
                                              << "";
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(QString, expected);
        const ParsedBotOptions p = ParseBotOptions(args);
        // For a refused command line the test looks for a fragment of the message, so its wording
        // can change around that part. What the options hold after a refusal is not checked.
        if (!error.isEmpty()) {
            QVERIFY2(p.error.contains(error), qPrintable(p.error));
            return;
        }
        QCOMPARE(p.error, QString());
        const BotOptions& o = p.options;
        // Each arg call fills the lowest marker still open, so the order of the calls is the order
        // of the fields. An unset seed prints as a dash, which keeps it apart from a seed of 0.
        QString got = QString("host=%1 port=%2 nick=%3 level=%4 think=%5 games=%6 once=%7 seed=%8 greet=%9")
                          .arg(o.dialAddress)
                          .arg(o.port)
                          .arg(o.nick, LevelName(o.level))
                          .arg(o.thinkMs)
                          .arg(o.games)
                          .arg(int(o.once))
                          .arg(o.seed ? QString::number(*o.seed) : "-", o.greet.value_or("-"))
            + QString(" intro=%1 idle=%2 stall=%3 waiting=%4 window=%5 announce=%6")
                  .arg(o.introTimeoutS)
                  .arg(o.idleTimeoutS)
                  .arg(o.stallTimeoutS)
                  .arg(o.maxWaiting)
                  .arg(int(o.window))
                  .arg(int(o.announce));
        // The subnets are printed from their parsed form, so the comparison covers the prefix
        // length given to a bare address as well as the order of the list.
        QStringList balancers;
        for (const auto& [address, length] : o.proxyFrom)
            balancers << address.toString() + u'/' + QString::number(length);
        got += QString(" workers=%1 proxy=%2").arg(o.workers).arg(balancers.join(u','));
        if (p.help)
            got += " help";
        if (p.version)
            got += " version";
        QCOMPARE(got, expected);
    }

    // The help is made from the options' own table, so it is checked against the manual page,
    // written by hand: the same options in both, each on a line of its own in the help.
    void helpListsEveryOption()
    {
        QFile page(VIHTOL_BOT_MANUAL);
        QVERIFY(page.open(QIODevice::ReadOnly));
        QSet<QString> documented;
        // Manual pages write a hyphen that must stay a plain minus as a backslash and a dash.
        // Undoing that lets one pattern read both the page and the help.
        const QString man = QString::fromUtf8(page.readAll()).replace("\\-", "-");
        // The look-behind stops a match from starting inside a word, so --max-waiting is found
        // once and does not also yield -waiting. A letter must follow the dashes, so a number such
        // as -1 is not taken for an option.
        static const QRegularExpression kOption("(?<![\\w-])(--?[a-z][a-z-]*)");
        bool options = false;  // the OPTIONS section, up to the next
        for (const QString& line : man.split(u'\n')) {
            // Each section heading sets the flag anew, so the heading after OPTIONS ends the
            // reading and options mentioned elsewhere in the page do not count.
            if (line.startsWith(".SH"))
                options = line.contains("OPTIONS");
            else if (options && line.startsWith(".B"))  // .B, .BI, .BR: an option's heading
                for (const auto& m : kOption.globalMatch(line))
                    documented << m.captured(1);
        }
        // If the page's layout changed and nothing was recognised, this fails first and points at
        // the reading of the page, not at the help.
        QVERIFY(documented.size() >= 16);
        QSet<QString> listed;
        for (const QString& line : BotUsage().split(u'\n')) {
            if (!line.startsWith(u' ') || !line.trimmed().startsWith(u'-'))
                continue;
            // The help must keep at least two spaces between an option and its explanation. The
            // text is cut at the first such gap, so an option mentioned inside an explanation is
            // not counted as listed.
            const QString form = line.trimmed().section("  ", 0, 0);  // the option, before its help
            for (const auto& m : kOption.globalMatch(form))
                listed << m.captured(1);
        }
        // Two sets are compared, so order and repetition do not matter, but an option missing from
        // either side fails the test.
        QCOMPARE(listed, documented);
        QVERIFY(BotVersion().contains(u'.'));
    }

    // Headers as balancers send them, whole and cut short, and what is not one.
    void proxyHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("source");  // "address port"; empty: the connection's own
        const QByteArray v1 = "PROXY TCP4 203.0.113.7 192.0.2.1 40001 2100\r\n";
        // The length is given because the signature has a zero byte in its middle; read as a C
        // string, it would end after four bytes.
        const QByteArray signature("\r\n\r\n\0\r\nQUIT\n", 12);
        // Version 2, PROXY over TCP/IPv4 from 198.51.100.9:513 to 192.0.2.1:2100, then a message.
        const QByteArray v2four = signature
            + QByteArray::fromHex("2111000c"
                                  "c6336409"
                                  "c0000201"
                                  "0201"
                                  "0834");
        // The length field 0x24 is 36: two addresses of 16 bytes and two ports of 2. With the 12
        // bytes of signature and 4 of fixed fields, the header is 52 bytes long. The source port
        // ffff is 65535.
        QByteArray v2six = signature + QByteArray::fromHex("21210024");
        v2six += QByteArray::fromHex("20010db8000000000000000000000042") + QByteArray(16, '\0')
            + QByteArray::fromHex("ffff0834");
        const int more = ProxyHeader::NeedMore, bad = ProxyHeader::Invalid, done = ProxyHeader::Complete;
        // The length covers the header alone, so the caller can drop that many bytes and read the
        // guest's message from what is left.
        QTest::newRow("v1 TCP4") << v1 + "infИгрок" << done << int(v1.size()) << "203.0.113.7 40001";
        QTest::newRow("v1 TCP6") << QByteArray("PROXY TCP6 2001:db8::7 2001:db8::1 65535 2100\r\n") << done << 47
                                 << "2001:db8::7 65535";
        // After UNKNOWN the rest of the line is ignored, whatever it holds, but it still counts in
        // the length: all 24 bytes up to and including the line end.
        QTest::newRow("v1 UNKNOWN: a health check") << QByteArray("PROXY UNKNOWN ff 0 1 2\r\n") << done << 24 << "";
        QTest::newRow("v1 cut short") << v1.first(30) << more << 0 << "";
        QTest::newRow("v1 only begun") << QByteArray("PRO") << more << 0 << "";
        // These are 131 bytes with no line end. Answering that more is needed would keep the
        // connection waiting for as long as a peer cared to send, so past a bound the verdict is
        // invalid.
        QTest::newRow("v1 with no end in its bound")
            << QByteArray("PROXY TCP4 ") + QByteArray(120, '1') << bad << 0 << "";
        QTest::newRow("v1 family and address differ")
            << QByteArray("PROXY TCP4 2001:db8::7 192.0.2.1 1 2\r\n") << bad << 0 << "";
        QTest::newRow("v1 port too big") << QByteArray("PROXY TCP4 203.0.113.7 192.0.2.1 65536 2100\r\n") << bad << 0
                                         << "";
        QTest::newRow("v1 port with a sign")
            << QByteArray("PROXY TCP4 203.0.113.7 192.0.2.1 +1 2100\r\n") << bad << 0 << "";
        QTest::newRow("v1 a field too few") << QByteArray("PROXY TCP4 203.0.113.7 192.0.2.1 1\r\n") << bad << 0 << "";
        QTest::newRow("v1 two spaces") << QByteArray("PROXY TCP4  203.0.113.7 192.0.2.1 1 2\r\n") << bad << 0 << "";
        // The length is 16 + 12 = 28, leaving the three bytes of the message that follows. The
        // port bytes 0201 are read high byte first: 2 × 256 + 1 = 513.
        QTest::newRow("v2 TCP4, a message after it") << v2four + "inf" << done << 28 << "198.51.100.9 513";
        QTest::newRow("v2 TCP6") << v2six << done << 52 << "2001:db8::42 65535";
        QTest::newRow("v2 LOCAL: a health check") << signature + QByteArray::fromHex("20000000") << done << 16 << "";
        // The header is well formed and its 28 bytes must be skipped, but the addresses of a
        // datagram do not name the peer of a TCP connection, so no source is given.
        QTest::newRow("v2 UDP: the connection's own address")
            << signature + QByteArray::fromHex("2112000c") + QByteArray(12, '\1') << done << 28 << "";
        // The length field is 0x10, or 16: 12 bytes of addresses and a 4-byte extension. The
        // extension is stepped over but counted, which makes 32 in all.
        QTest::newRow("v2 with extensions")
            << signature + QByteArray::fromHex("21110010") + v2four.sliced(16) + QByteArray::fromHex("04000100") << done
            << 32 << "198.51.100.9 513";
        QTest::newRow("v2 signature only") << signature << more << 0 << "";
        QTest::newRow("v2 addresses cut short") << v2four.first(20) << more << 0 << "";
        // All 8 announced bytes are here, yet TCP over IPv4 needs 12 for its addresses. More input
        // could not mend that, so it is invalid, unlike the row above, where announced bytes are
        // still to come.
        QTest::newRow("v2 TCP4 with too few bytes for its addresses")
            << signature + QByteArray::fromHex("21110008") + QByteArray(8, '\1') << bad << 0 << "";
        QTest::newRow("v2 version 1") << signature + QByteArray::fromHex("1111000c") + QByteArray(12, '\1') << bad << 0
                                      << "";
        QTest::newRow("v2 unknown command")
            << signature + QByteArray::fromHex("2211000c") + QByteArray(12, '\1') << bad << 0 << "";
        // Refused on the announced length of 65535 alone, before any of those bytes arrive.
        QTest::newRow("v2 longer than the bound") << signature + QByteArray::fromHex("2111ffff") << bad << 0 << "";
        QTest::newRow("a guest's introduction") << QByteArray("infИгрок") << bad << 0 << "";
        QTest::newRow("a lower-case proxy") << QByteArray("proxy TCP4 1.2.3.4 1.2.3.4 1 2\r\n") << bad << 0 << "";
    }
    void proxyHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, length);
        QFETCH(QString, source);
        const ProxyHeader header = ReadProxyHeader(bytes);
        QCOMPARE(int(header.status), status);
        // For an incomplete or invalid header the length and source in the row are mere fillers,
        // so they are not compared.
        if (status != ProxyHeader::Complete)
            return;
        QCOMPARE(int(header.length), length);
        // A header without a source gives an empty string, matching the rows that fall back on the
        // connection's own address.
        QCOMPARE(header.source ? header.source->toString() + ' ' + QString::number(header.sourcePort) : QString(),
                 source);
        QVERIFY(StartsAsProxyHeader(bytes));
    }

    // Under the journal a line carries its priority, and no stamp of its own.
    void journalLineHasAPriority()
    {
        // The number in angle brackets is the syslog level that the journal reads from the start
        // of a line: 6 for information, 4 for a warning, 3 for an error. A line break inside the
        // text would start a second entry, so it is shown as a sign instead.
        QCOMPARE(JournalLine(Priority::Info, "127.0.0.1:4000", "Петя: раз\nдва"),
                 QString("<6>127.0.0.1:4000 Петя: раз↵два"));
        QCOMPARE(JournalLine(Priority::Warning, QString(), "x"), QString("<4>x"));
        QCOMPARE(JournalLine(Priority::Error, QString(), "\x1b[2Jy"), QString("<3>?[2Jy"));
    }

    void reportLineIsOneHarmlessLine()
    {
        // A carriage return with its line feed becomes one sign, not two, and a lone line feed
        // becomes one as well.
        QCOMPARE(ReportLine(QTime(9, 5), "127.0.0.1:4000", "Петя: раз\r\nдва\nтри"),
                 QString("09:05 127.0.0.1:4000 Петя: раз↵два↵три"));
        QCOMPARE(PeerName("127.0.0.1", 2100), QString("127.0.0.1:2100"));
        QCOMPARE(PeerName("::1", 40112), QString("[::1]:40112"));
        QCOMPARE(ReportLine(QTime(9, 5), PeerName("::1", 40112), "x"), QString("09:05 [::1]:40112 x"));
        // A peer's long text is shown cut, never in the middle of a character.
        QCOMPARE(Shortened(QString(40, u'ж'), kReportedNick), QString(40, u'ж'));
        QCOMPARE(Shortened(QString(41, u'ж'), kReportedNick), QString(40, u'ж') + "…");
        // The clef takes two UTF-16 units, so the string is 41 units long. A cut at 40 would keep
        // half of the pair; the whole character goes instead and 39 letters remain.
        const QString clef = QString(39, u'a') + QString::fromUtf8("\U0001D11E");  // a pair at 39 and 40
        QCOMPARE(Shortened(clef, kReportedNick), QString(39, u'a') + "…");
        // The escape, the bell and the control character 0x9b each become a question mark. The
        // printable rest stays, so a peer's text cannot retitle or recolour the terminal but can
        // still be read.
        QCOMPARE(ReportLine(QTime(23, 59), QString(), QString("\x1b]0;title\x07") + QChar(0x9b) + "x"),
                 QString("23:59 ?]0;title??x"));
    }

    // Which addresses are one source: the block each falls in, as the report names it.
    void sources_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("bits4");
        QTest::addColumn<int>("bits6");
        QTest::addColumn<QString>("block");
        QTest::newRow("IPv4 address") << "203.0.113.77" << 32 << 64 << "203.0.113.77/32";
        QTest::newRow("IPv4 /24") << "203.0.113.77" << 24 << 64 << "203.0.113.0/24";
        // 203 is 11001011 in binary. Keeping its top bit alone leaves 10000000, which is 128.
        QTest::newRow("IPv4 /1") << "203.0.113.77" << 1 << 64 << "128.0.0.0/1";
        // An IPv4 address in IPv6 form is masked with the IPv4 length, so a guest is the same
        // source whichever way the listener reports it.
        QTest::newRow("IPv4-mapped") << "::ffff:203.0.113.77" << 24 << 64 << "203.0.113.0/24";
        QTest::newRow("IPv6 /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd" << 32 << 64 << "2001:db8:1:2::/64";
        QTest::newRow("IPv6 /48") << "2001:db8:1:2:aaaa::1" << 32 << 48 << "2001:db8:1::/48";
        // A length that ends inside a group: six groups make 96 bits, and the remaining 4 keep the
        // first digit of the seventh, so ffff becomes f000 and the last group becomes 0.
        QTest::newRow("IPv6 /100") << "2001:db8::ffff:ffff:ffff" << 32 << 100 << "2001:db8::ffff:f000:0/100";
        QTest::newRow("IPv6 /128") << "2001:db8::1" << 32 << 128 << "2001:db8::1/128";
    }
    void sources()
    {
        QFETCH(QString, address);
        QFETCH(int, bits4);
        QFETCH(int, bits6);
        QFETCH(QString, block);
        const SourceKey key = SourceOf(QHostAddress(address), bits4, bits6);
        QCOMPARE(SourceText(key, bits4, bits6), block);
        // Every address of the block is the same source, its neighbour block another.
        const QHostAddress first(block.section('/', 0, 0));
        // The block's own text is read back as an address, which must give the same key. So the
        // masking drops the same bits whichever address of the block comes in.
        QVERIFY(SourceOf(first, bits4, bits6) == key);
    }
    void sourceNeighbours()
    {
        const auto v6 = [](const char* a) { return SourceOf(QHostAddress(a), 32, 64); };
        QVERIFY(v6("2001:db8::1") == v6("2001:db8::ffff:1"));
        // These two differ in the fourth group, the last one inside the 64 bits, while the pair
        // above differs after them.
        QVERIFY(!(v6("2001:db8::1") == v6("2001:db8:0:1::1")));
        QVERIFY(!(SourceOf(QHostAddress("10.0.0.1"), 32, 64) == SourceOf(QHostAddress("10.0.0.2"), 32, 64)));
        QVERIFY(SourceOf(QHostAddress("10.0.0.1"), 24, 64) == SourceOf(QHostAddress("10.0.0.254"), 24, 64));
        // An IPv4 address is never the IPv6 source ::a.b.c.d.
        QVERIFY(!(SourceOf(QHostAddress("10.0.0.1"), 32, 128) == SourceOf(QHostAddress("::10.0.0.1"), 32, 128)));
    }

    // The source holding the most, and its oldest member, as members come and go.
    void sourceTable()
    {
        struct M {
            int id;
        };
        M m[8] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
        const SourceKey a{0, 1}, b{0, 2}, c{0, 3};
        // Room for two sources by name; whoever comes from a third is counted under the shared
        // overflow key.
        SourceTable<M> t(2);
        QVERIFY(t.Empty());
        // Add returns the key the member was really counted under and its position. Both must be
        // kept for Remove, as the key can differ from the one asked for.
        auto [ka, pa0] = t.Add(a, &m[0]);
        QVERIFY(ka == a);
        t.Add(b, &m[1]);
        auto [kb2, pb2] = t.Add(b, &m[2]);
        QCOMPARE(t.MostCount(), 2);
        QVERIFY(t.Most() == b);
        QCOMPARE(t.OldestOf(b)->id, 1);
        // A third source is past the bound: it counts as the overflow.
        auto [kc, pc] = t.Add(c, &m[3]);
        QVERIFY(kc == SourceKey::Overflow());
        QCOMPARE(t.CountOf(c), 0);
        QCOMPARE(t.CountOf(SourceKey::Overflow()), 1);
        auto [kc2, pc2] = t.Add(c, &m[4]);
        auto [kc3, pc3] = t.Add(c, &m[5]);
        // The overflow competes like a single source: with three members against two of b, it is
        // the one holding the most.
        QVERIFY(t.Most() == SourceKey::Overflow());
        QCOMPARE(t.MostCount(), 3);
        // Removal uses the returned key, here the overflow's, not c, under which nothing was
        // counted.
        t.Remove(kc, pc);
        t.Remove(kc2, pc2);
        t.Remove(kc3, pc3);
        QCOMPARE(t.MostCount(), 2);
        QVERIFY(t.Most() == b);
        t.Remove(kb2, pb2);
        QCOMPARE(t.MostCount(), 1);
        QCOMPARE(t.OldestOf(b)->id, 1);
        t.Remove(ka, pa0);
        // A source is forgotten with its last member, which frees its place in the table.
        QCOMPARE(t.Sources(), size_t(1));
        QVERIFY(t.Most() == b);
    }

    // The host's token bucket: full at first, refilled by the second, never more than its burst.
    void bucket()
    {
        // A word of zero stands for a full bucket, so freshly zeroed memory needs no set-up. The
        // arguments after it are the amount, the time in milliseconds, the refill per second and
        // the burst.
        std::atomic<quint64> word{0};
        QVERIFY(TakeFromBucket(word, 600, 1000, 100, 1000));
        QVERIFY(TakeFromBucket(word, 400, 1000, 100, 1000));
        QVERIFY(!TakeFromBucket(word, 1, 1000, 100, 1000));
        // The refusal must take nothing: the 50 bytes that came back are still there for the call
        // after it.
        QVERIFY(!TakeFromBucket(word, 60, 1500, 100, 1000));  // 50 bytes back after half a second
        QVERIFY(TakeFromBucket(word, 50, 1500, 100, 1000));
        // Calls a millisecond apart lose nothing of the refill.
        int taken = 0;
        // A millisecond brings back a tenth of a byte. Rounded down at each call, the refill would
        // be lost entirely; over these 1000 calls it must add up to 100, with one less allowed for
        // rounding.
        for (qint64 now = 1501; now <= 2500; ++now)
            taken += TakeFromBucket(word, 1, now, 100, 1000);
        QVERIFY2(taken >= 99 && taken <= 100, qPrintable(QString::number(taken)));
        // Over 97 seconds at 100 a second would bring back more than 9000, but the bucket holds
        // 1000, so the next single byte is refused.
        QVERIFY(TakeFromBucket(word, 1000, 100000, 100, 1000));  // long idle: the burst, no more
        QVERIFY(!TakeFromBucket(word, 1, 100000, 100, 1000));
    }

    // Four processes take from one shared bucket as fast as they can, one killed halfway: what
    // they took together stays within one burst and the refill, and every slot counts its own.
    void bucketSharedByProcesses()
    {
        // The block must be created before the fork, so that the children work on the same memory
        // and not on copies of their own.
        HostShared* shared = HostShared::Create();
        QVERIFY(shared);
        constexpr qint64 kRate = 20000, kBurst = 5000, kMs = 400;
        const qint64 start = HostShared::NowMs();
        std::vector<pid_t> children;
        for (int i = 0; i < 4; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                while (HostShared::NowMs() - start < kMs) {
                    if (TakeFromBucket(shared->report.bucket, 1, HostShared::NowMs(), kRate, kBurst))
                        shared->workers[size_t(i)].moves.fetch_add(1);
                }
                // Leaves at once, without the parent's exit handlers or a second flush of its
                // buffered output, and keeps the child from running on into the rest of the test.
                _exit(0);
            }
            children.push_back(pid);
        }
        QTest::qWait(int(kMs / 2));
        ::kill(children[3], SIGKILL);
        // All four are reaped before anything is summed, so no child is still counting. One killed
        // between taking and counting can make the sum too small by one, never too large.
        for (pid_t pid : children)
            waitpid(pid, nullptr, 0);
        const qint64 elapsed = HostShared::NowMs() - start;
        const qint64 taken = shared->Sum().moves;
        // At least the whole burst must have been used up. If the run took 410 ms, the most
        // allowed is 5000 + 20000 × 410 / 1000 = 13200. The time is measured to the end of the
        // last child, not assumed to be 400 ms.
        QVERIFY2(taken >= kBurst && taken <= kBurst + kRate * elapsed / 1000,
                 qPrintable(QString("%1 taken in %2 ms").arg(taken).arg(elapsed)));
        // The fourth child is left out, as it was killed on purpose and may have counted little or
        // nothing.
        for (int i = 0; i < 3; ++i)
            QVERIFY(shared->workers[size_t(i)].moves > 0);
    }

    // The host's pauses: taken in the order they end, none before its time, any cancelled
    // from the middle, the order kept however late one was asked.
    // The sources take turns, a share each; a member served and queued again goes behind its
    // source's others; one that leaves is never served; a source's queue is one entry a member;
    // while one is served, the next of its source is the one it will serve after it.
    void sourceRotation()
    {
        // The rotation works through the links, lane and flag inside the member itself, so a
        // member must stay at its address until it has left.
        struct Member {
            char name;
            Member* readyPrev = nullptr;
            Member* readyNext = nullptr;
            void* lane = nullptr;
            bool queued = false;
        };
        Member a1{'a'}, a2{'b'}, a3{'c'}, b1{'x'}, c1{'z'};
        SourceRotation<Member> rotation;
        const SourceKey a{0, 1}, b{0, 2}, c{0, 3};
        for (Member* m : {&a1, &a2, &a3})
            rotation.Join(m, a);
        rotation.Join(&b1, b);
        rotation.Join(&c1, c);
        for (Member* m : {&a1, &a2, &a3, &a1, &b1, &c1})  // a1 twice: still one entry
            rotation.Queue(m);
        rotation.Leave(&c1);  // gone before its turn
        QString order, next;
        auto serve = [&](Member* m) {
            order += m->name;
            next += SourceRotation<Member>::NextOf(m) ? SourceRotation<Member>::NextOf(m)->name : '-';
            // Queues the member again from inside its own turn, and just the first time, since
            // otherwise the loop below would never run dry.
            if (m == &a1 && order.size() == 1)
                rotation.Queue(m);  // more to do: behind a2 and a3
        };
        // Visits of a source with nothing queued: only c's, whose one member left while queued;
        // a source queued again while visited is in the ring once, not twice.
        int idle = 0;
        while (!rotation.Empty())
            idle += rotation.Visit(2, serve) == 0 ? 1 : 0;
        // Two are served at a visit: a1 and a2, then b1, then nothing for c, then a3 and the a1
        // queued again. The letters are the members' names, which gives abxca.
        QCOMPARE(order, QString("abxca"));
        // Read while each is served, before a1 queues itself again: after a1 comes b, after a2
        // comes c, b1 has nobody, a3 now has a1 behind it, and at the end nobody is left.
        QCOMPARE(next, QString("bc-a-"));
        QCOMPARE(idle, 1);
        QCOMPARE(rotation.Sources(), size_t(2));  // c's lane went with its last member
        for (Member* m : {&a1, &a2, &a3, &b1})
            rotation.Leave(m);
        QCOMPARE(rotation.Sources(), size_t(0));
    }

    void thinkQueue()
    {
        ThinkQueue q;
        ThinkQueue::Item a, b, c, d;
        QCOMPARE(q.Next(), -1);
        q.Add(&a, 100);
        q.Add(&b, 150);
        q.Add(&c, 160);
        // Next gives the moment at which the front item is due, not the time left until then, and
        // -1 when nothing is queued.
        QCOMPARE(q.Next(), 100);
        QVERIFY(!q.TakeDue(99));
        QCOMPARE(q.TakeDue(100), &a);
        q.Cancel(&b);    // its match ended meanwhile
        q.Add(&d, 120);  // a shorter pause asked later ends at its own time, ahead
        QCOMPARE(q.Next(), 120);
        QVERIFY(!q.TakeDue(119));
        // At 170 both d, due at 120, and c, due at 160, have run out. One call hands over one
        // item, the earlier first, so the caller repeats it until it gets nothing.
        QCOMPARE(q.TakeDue(170), &d);
        QCOMPARE(q.TakeDue(170), &c);
        QVERIFY(q.Empty());
        // Equal times keep the order they were asked in; whoever wakes for the front is told
        // only when it changes.
        int told = 0;
        q.OnFrontChanged([&] { ++told; });
        q.Add(&a, 400);
        q.Add(&b, 400);
        q.Add(&c, 300);
        q.Add(&d, 500);
        // The first item makes a front where there was none, and c at 300 goes ahead of 400. The
        // second 400 stands behind its equal and 500 goes last, so neither is told.
        QCOMPARE(told, 2);
        QCOMPARE(q.TakeDue(1000), &c);
        QCOMPARE(q.TakeDue(1000), &a);
        QCOMPARE(q.TakeDue(1000), &b);
        QCOMPARE(q.TakeDue(1000), &d);
        q.OnFrontChanged(nullptr);
        // Asked again while queued: moved to the end, once.
        q.Add(&a, 200);
        q.Add(&b, 210);
        q.Add(&a, 220);
        QCOMPARE(q.TakeDue(1000), &b);
        QCOMPARE(q.TakeDue(1000), &a);
        QVERIFY(!q.TakeDue(1000));
        // An item that goes while queued leaves it.
        {
            ThinkQueue::Item e;
            q.Add(&e, 300);
            q.Cancel(&e);
        }
        QVERIFY(q.Empty());
    }

    // A socket with no name counts as a game's. The comparison heeds case, so Game is not one.
    void gameSocketNames()
    {
        for (const char* name : {"", "unknown", "game", "vihtol-bot.socket"})
            QVERIFY2(IsGameSocketName(name), name);
        for (const char* name : {"metrics", "vihtol-bot-metrics.socket", "Game", "stored"})
            QVERIFY2(!IsGameSocketName(name), name);
    }

    // The figures' text: every worker's series, labelled by worker and kind alone, each family
    // with its help and type once.
    void metricsText()
    {
        auto shared = std::make_unique<HostShared>();
        shared->workers[0].moves = 7;
        shared->workers[1].moves = 5;
        shared->workers[1].hostile[0] = 3;  // silent
        shared->workers[2].moves = 99;      // beyond the workers asked for: not shown
        shared->workers[0].phases[size_t(ConnectionPhase::Playing)] = 4;
        shared->workers[0].games[1] = 6;    // won by the guest
        shared->workers[0].replies[0] = 2;  // within a millisecond
        shared->workers[0].replies[5] = 1;  // within 100 ms
        shared->workers[0].replies.back() = 1;
        // Kept in microseconds, exported in seconds: 2500000 becomes 2.5.
        shared->workers[0].replyMicros = 2500000;
        shared->penalties[7].until = 5000;  // refused until 5 s
        shared->penalties[9].until = 1000;  // no more
        // Two workers are shown at the time 2000. Of the two penalties, the one until 5000 still
        // holds and the one until 1000 has run out, so a single source is reported.
        const QByteArray text = MetricsText(*shared, 2, 2000);
        QVERIFY(text.contains("vihtol_connections{worker=\"0\",phase=\"playing\"} 4\n"));
        QVERIFY(text.contains("vihtol_connections{worker=\"1\",phase=\"header\"} 0\n"));
        QVERIFY(text.contains("vihtol_games_total{worker=\"0\",winner=\"guest\"} 6\n"));
        QVERIFY(text.contains("vihtol_sources_penalised 1\n"));
        // The histogram: cumulative, in seconds, ending with +Inf, its count the same.
        QVERIFY(text.contains("vihtol_reply_seconds_bucket{worker=\"0\",le=\"0.001\"} 2\n"));
        // Each line adds up the buckets before it: 2 replies up to 0.05, a third from 0.1 on, and
        // the one past the last bound appears under +Inf alone, making 4.
        QVERIFY(text.contains("vihtol_reply_seconds_bucket{worker=\"0\",le=\"0.05\"} 2\n"));
        QVERIFY(text.contains("vihtol_reply_seconds_bucket{worker=\"0\",le=\"0.1\"} 3\n"));
        QVERIFY(text.contains("vihtol_reply_seconds_bucket{worker=\"0\",le=\"5\"} 3\n"));
        QVERIFY(text.contains("vihtol_reply_seconds_bucket{worker=\"0\",le=\"+Inf\"} 4\n"));
        QVERIFY(text.contains("vihtol_reply_seconds_count{worker=\"0\"} 4\n"));
        QVERIFY(text.contains("vihtol_reply_seconds_sum{worker=\"0\"} 2.5\n"));
        QVERIFY(text.contains("vihtol_workers 2\n"));
        QVERIFY(text.contains("vihtol_moves_total{worker=\"0\"} 7\n"));
        QVERIFY(text.contains("vihtol_moves_total{worker=\"1\"} 5\n"));
        QVERIFY(!text.contains("worker=\"2\""));
        QVERIFY(text.contains("vihtol_strangers_total{worker=\"1\",kind=\"silent\"} 3\n"));
        QCOMPARE(text.count("# TYPE vihtol_moves_total counter\n"), 1);
        QVERIFY(text.endsWith('\n'));
    }

    // A reply's bucket is the first whose bound (le, in Prometheus's words) it does not pass.
    void replyBucket_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<int>("bucket");
        QTest::newRow("at once") << qint64(0) << 0;
        QTest::newRow("a millisecond") << qint64(1000) << 0;
        // Bounds are inclusive: exactly 1000 microseconds stay in the first bucket and one more
        // goes to the next.
        QTest::newRow("just over") << qint64(1001) << 1;
        QTest::newRow("within 100 ms") << qint64(99999) << 5;
        QTest::newRow("the pause") << qint64(600000) << 7;
        QTest::newRow("just after the pause") << qint64(600001) << 8;
        QTest::newRow("five seconds") << qint64(5000000) << 12;
        // The last bucket has no upper bound, so a reply of any length has a place, as the row of
        // a day shows.
        QTest::newRow("beyond") << qint64(5000001) << 13;
        QTest::newRow("a day") << qint64(86400) * 1000000 << 13;
    }

    void replyBucket()
    {
        QFETCH(qint64, micros);
        QFETCH(int, bucket);
        QCOMPARE(int(HostShared::ReplyBucket(micros)), bucket);
    }

    void statusLine()
    {
        HostShared::Totals before, now;
        before.moves = 1000;
        // Filled by position, so the order of the fields matters: connections, matches, moves,
        // refusals, those waiting for a friend, meetings.
        now = {12, 7, 6000, 3, 4, 2};
        // The rate comes from the difference of two readings: (6000 - 1000) moves over 5 seconds
        // is 1000 a second. The other figures are taken from the newer reading as they are.
        QCOMPARE(HostStatus(now, before, 5000),
                 QString("Матчей: 7, соединений: 12, ходов в секунду: 1000, отказано наказанным: 3, ждут друга: 4, "
                         "встреч: 2"));
        // No time has passed between the readings, so the rate is given as 0 instead of being
        // divided by zero.
        QCOMPARE(HostStatus(now, now, 0),
                 QString("Матчей: 7, соединений: 12, ходов в секунду: 0, отказано наказанным: 3, ждут друга: 4, "
                         "встреч: 2"));
    }

    // A penalty: the first offence's, doubled for each one after it ran out, up to the bound;
    // offences during one add nothing; forgotten once clean long enough.
    void penalties()
    {
        std::vector<SourcePenalties::Slot> table(2);
        // The first penalty lasts 1000 ms, none lasts more than 4000, and two sources can be held,
        // matching the table's two slots. The table belongs to the caller and must outlive both
        // objects over it.
        SourcePenalties p({1000, 4000, 2}, table.data());
        // Another worker of the host, over the same table: it refuses whom this one punished.
        const SourcePenalties other({1000, 4000, 2}, table.data());
        const SourceKey a{0, 1}, b{0, 2}, c{0, 3};
        QVERIFY(!p.Refused(a, 0));
        // True means that this offence started a penalty. During one, or with no room in the
        // table, the answer is false.
        QVERIFY(p.Offence(a, 0));
        QVERIFY(p.Refused(a, 999));
        QVERIFY(other.Refused(a, 999));
        QVERIFY(!p.Offence(a, 500));  // its other connections, opened before
        // The end is exclusive: refused at 999, admitted at 1000.
        QVERIFY(!p.Refused(a, 1000));
        // The second penalty is doubled to 2000 and counts from this offence, so it ends at 3000.
        QVERIFY(p.Offence(a, 1000));
        QVERIFY(p.Refused(a, 2999) && !p.Refused(a, 3000));
        QVERIFY(p.Offence(a, 3000));  // 4 s
        QVERIFY(p.Refused(a, 6999) && !p.Refused(a, 7000));
        QVERIFY(p.Offence(a, 7000));  // still 4 s: the bound
        QVERIFY(p.Refused(a, 10999) && !p.Refused(a, 11000));
        QVERIFY(!p.Refused(b, 0));
        // The table's bound: a new offender beyond it goes free, the known ones stay.
        QVERIFY(p.Offence(b, 11000));
        QVERIFY(!p.Offence(c, 11000));
        QVERIFY(!p.Refused(c, 11001));
        QVERIFY(p.Refused(b, 11001));
        // Clean for the bound after its penalty, a source is forgotten: the next is a first.
        p.Forget(15500);                   // a's penalty ended at 11 000, b's at 12 000
        // A source is kept for 4000 ms after its penalty ends. For a that was up at 15000, before
        // 15500; for b it lasts until 16000.
        QCOMPARE(p.Sources(), size_t(1));  // a forgotten, b not yet
        QVERIFY(p.Offence(a, 20000));
        // Back to the first length: 1000 ms from 20000, where a remembered source would have got
        // 4000.
        QVERIFY(p.Refused(a, 20999) && !p.Refused(a, 21000));
    }
};

// Runs with a core application and no windows, so no display is needed. The generated include
// below it is there because the test class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_botlogic)
#include "tst_botlogic.moc"
