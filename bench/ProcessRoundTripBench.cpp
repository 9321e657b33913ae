// A move's round trip between two processes: a click on the window's board until the
// computer's answer, chosen in a process of its own, shows on that board and is painted.
// Both sides play perfectly, so the games are drawn in nine moves. Against a bare window of nine
// buttons, a label and a log, whose click sends 4 bytes to a bare responder process that
// answers at once; it paints what the window paints, at the same moves.
#include "BenchSupport.h"
#include "window/MessageBoxes.h"
#include "window/frmMain.h"
#include "tests/MoveChoices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <array>

namespace {

constexpr int kMoves = 1000;

// Raises `painted` when the watched widget paints while `answered` holds.
struct PaintWatch : QObject {
    std::function<bool()> answered;
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && answered())
            painted = true;
        return false;
    }
};

struct RoundTrips {
    std::vector<double> painted;  // until the answer is painted
    std::vector<double> applied;  // until it is on the board, before its paint
};

RoundTrips WindowAgainstBot()
{
    const int port = FreePort();
    QProcess bot;
    bot.start(VIHTOL_BOT_BINARY, {"--port", QString::number(port), "--level", "hard", "--think", "0", "--once"});
    bot.waitForReadyRead(5000);                         // its first line: listening
    bot.setStandardOutputFile(QProcess::nullDevice());  // the rest would be read by this loop
    AlwaysYes boxes;
    frmMainOptions o;
    o.port = port;
    o.boxes = &boxes;
    frmMain w(o);
    w.show();
    PaintWatch watch;
    watch.answered = [&] { return w.CanMove; };
    w.lblType->installEventFilter(&watch);
    w.cmdConnect->click();
    RoundTrips trips;
    std::vector<double>& micros = trips.painted;
    std::mt19937 random(1);
    QElapsedTimer t;
    while (int(micros.size()) < kMoves) {
        if (!SpinUntil([&] { return w.CanMove; }))
            break;
        // The window plays well too, as a player who knows the game: most games run their
        // nine moves, and a game's end (a log entry, the board cleared) comes once per game.
        BoardCaptions cells;
        for (int n = 1; n <= 9; ++n)
            cells[n] = w.cmdC[n]->text();
        const int cell = ChooseMove(BotLevel::Hard, cells, w.MyMark, random);
        watch.painted = false;
        t.start();
        w.cmdC[cell]->click();
        if (w.CanMove)
            continue;  // the click ended the game and the window holds X next: nothing to answer
        if (!SpinUntil([&] { return w.CanMove; }))
            break;
        trips.applied.push_back(t.nsecsElapsed() / 1000.0);
        if (!SpinUntil([&] { return watch.painted; }))
            break;
        micros.push_back(t.nsecsElapsed() / 1000.0);
    }
    w.cmdStop->click();
    bot.waitForFinished(5000);
    return trips;
}

// The bare pair does the window's work at the same moves: a mark on one of nine buttons and
// the turn line at every move, and at each game's end (the ninth move, as between two perfect
// players) a log entry, the board emptied and the turn line set for the next game.
std::vector<double> BarePair()
{
    const int port = FreePort();
    QProcess responder;
    responder.start(BARE_RESPONDER, {QString::number(port)});
    responder.waitForStarted(5000);
    QWidget window;
    window.resize(487, 239);
    std::array<QPushButton*, 9> board{};
    for (int i = 0; i < 9; ++i) {
        board[i] = new QPushButton(&window);
        board[i]->setGeometry(80 + 25 * (i % 3), 32 + 25 * (i / 3), 25, 25);
    }
    auto* label = new QLabel(QStringLiteral("Ваш ход..."), &window);
    label->setGeometry(8, 120, 217, 17);
    auto* log = new QPlainTextEdit(&window);
    log->setReadOnly(true);
    log->setGeometry(240, 8, 241, 153);
    window.show();
    QTcpSocket socket;
    for (int i = 0; i < 100 && socket.state() != QAbstractSocket::ConnectedState; ++i) {
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!socket.waitForConnected(1000)) {
            socket.abort();
            QThread::msleep(20);  // the responder is still starting
        }
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    int placed = 0;  // marks on the board in this game
    int games = 0;
    bool windowHoldsX = true;
    const QTime now = QTime::currentTime();
    // A mark on the next free cell; the ninth ends the game as the window ends one.
    auto place = [&](bool windowsMark, const QString& turnLine) {
        board[placed]->setText(windowsMark == windowHoldsX ? QStringLiteral("X") : QStringLiteral("O"));
        label->setText(turnLine);
        if (++placed < 9)
            return;
        log->appendPlainText(BareEntry(now, ++games));
        windowHoldsX = !windowHoldsX;
        label->setText(windowHoldsX ? QStringLiteral("Ваш ход...") : QStringLiteral("Ход противника..."));
        for (QPushButton* b : board)
            b->setText(QString());
        placed = 0;
    };
    bool answered = false;
    auto click = [&] {
        answered = false;
        place(true, QStringLiteral("Ход противника."));
        socket.write("HOD5", 4);
        socket.flush();
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        if (socket.bytesAvailable() < 4)
            return;
        socket.read(4);
        place(false, QStringLiteral("Ваш ход..."));
        answered = true;
    });
    PaintWatch watch;
    watch.answered = [&] { return answered; };
    label->installEventFilter(&watch);
    std::vector<double> micros;
    QElapsedTimer t;
    QApplication::processEvents();
    for (int i = 0; i < kMoves; ++i) {
        watch.painted = false;
        t.start();
        click();
        if (!SpinUntil([&] { return watch.painted; }))
            break;
        micros.push_back(t.nsecsElapsed() / 1000.0);
    }
    socket.disconnectFromHost();
    responder.waitForFinished(5000);
    return micros;
}

}  // namespace

BenchRow ProcessRoundTripRow()
{
    // Two processes on a shared machine are noisy: nine runs of each, alternating; the median of
    // the runs' ratios counts, and their range is printed.
    constexpr int kRuns = 9;
    std::vector<double> ratios;
    std::vector<std::vector<double>> bareRuns;
    std::vector<RoundTrips> ourRuns;
    bool complete = true;
    for (int i = 0; i < kRuns; ++i) {
        bareRuns.push_back(BarePair());
        ourRuns.push_back(WindowAgainstBot());
        complete = complete && int(bareRuns.back().size()) == kMoves && int(ourRuns.back().painted.size()) == kMoves;
        ratios.push_back(Median(bareRuns.back()) > 0 ? Median(ourRuns.back().painted) / Median(bareRuns.back()) : 0);
    }
    auto byMedian = [](const std::vector<double>& a, const std::vector<double>& b) { return Median(a) < Median(b); };
    std::sort(bareRuns.begin(), bareRuns.end(), byMedian);
    std::sort(ourRuns.begin(), ourRuns.end(),
              [&](const RoundTrips& a, const RoundTrips& b) { return byMedian(a.painted, b.painted); });
    const std::vector<double>& bare = bareRuns[kRuns / 2];
    const RoundTrips& trips = ourRuns[kRuns / 2];
    const std::vector<double>& ours = trips.painted;
    BenchRow r;
    r.name = QStringLiteral("round trip to the bot, %1 moves").arg(ours.size());
    r.ratio = Median(ratios);
    r.goal = QStringLiteral("median <=1.3x");
    r.met = complete && r.ratio <= 1.3;
    r.figures = QStringLiteral("median %1 us, p99 %2 us vs bare pair median %3 us, p99 %4 us;"
                               " on the board before its paint: median %5 us; %6 runs' ratios %7-%8x")
                    .arg(Median(ours), 0, 'f', 0)
                    .arg(Percentile(ours, 99), 0, 'f', 0)
                    .arg(Median(bare), 0, 'f', 0)
                    .arg(Percentile(bare, 99), 0, 'f', 0)
                    .arg(Median(trips.applied), 0, 'f', 0)
                    .arg(kRuns)
                    .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
                    .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 2);
    return r;
}

BenchRow HardChoiceRow()
{
    std::vector<double> micros;
    std::mt19937 random(1);
    const BoardCaptions empty;
    QElapsedTimer t;
    for (int i = 0; i < 1000; ++i) {
        t.start();
        const int cell = ChooseMove(BotLevel::Hard, empty, QStringLiteral("X"), random);
        micros.push_back(t.nsecsElapsed() / 1000.0);
        if (cell == 0)
            return {};
    }
    BenchRow r;
    r.name = QStringLiteral("hard's move from the empty board");
    r.ratio = Median(micros) / 1000.0;  // against the 1 ms bound
    r.goal = QStringLiteral("median <=1 ms");
    r.met = Median(micros) <= 1000.0;
    r.figures = QStringLiteral("median %1 us, slowest %2 us")
                    .arg(Median(micros), 0, 'f', 2)
                    .arg(Percentile(micros, 100), 0, 'f', 0);
    return r;
}
