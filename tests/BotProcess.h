#pragma once
// The real vihtol-bot in a process of its own, and raw peers that speak exact bytes to it.
#include "WireMessage.h"
#include "tests/Referee.h"
#include "core/CodePage.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <random>

inline int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// The bot in a process of its own; its standard output is kept for the test to read.
struct Bot {
    QProcess process;
    QByteArray out;
    // `limits`: prlimit's options, to start it under lower limits than the test's.
    explicit Bot(const QStringList& args, const QStringList& limits = {})
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { out += process.readAllStandardOutput(); });
        if (limits.isEmpty())
            process.start(VIHTOL_BOT_BINARY, args);
        else
            process.start("prlimit", limits + QStringList{"--", VIHTOL_BOT_BINARY} + args);
    }
    ~Bot()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QString Out() const { return QString::fromUtf8(out); }
    bool WaitForOutput(const QString& text, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return Out().contains(text); }, ms);
    }
    bool WaitForExit(int ms = 20000)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
    }
    bool ExitedWith(int code) const
    {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == code;
    }
};

// The bot as a host, listening on `port`.
inline std::unique_ptr<Bot> StartHost(int port, QStringList more = {}, const QStringList& limits = {})
{
    auto bot = std::make_unique<Bot>(QStringList{"--port", QString::number(port), "--think", "0"} + more, limits);
    if (!bot->WaitForOutput(QStringLiteral("Жду соперников на порту %1").arg(port)))
        return nullptr;
    return bot;
}

// A raw peer: messages in, decoded from the code page, one at a time.
struct Peer {
    QTcpSocket* socket;
    std::unique_ptr<QTcpSocket> own;
    QByteArray buffer;
    QStringList messages;
    explicit Peer(QTcpSocket* s = nullptr) : socket(s)
    {
        if (!socket) {
            own = std::make_unique<QTcpSocket>();
            socket = own.get();
        }
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] {
            buffer += socket->readAll();
            for (qsizetype end; (end = buffer.indexOf('\0')) >= 0; buffer.remove(0, end + 1))
                messages << codepage::Decode(buffer.left(end));
        });
    }
    bool ConnectTo(int port)
    {
        socket->connectToHost(QHostAddress::LocalHost, quint16(port));
        return socket->waitForConnected(5000);
    }
    void Send(const QByteArray& bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
    std::optional<QString> Next(int ms = 10000)
    {
        if (!QTest::qWaitFor([&] { return !messages.isEmpty(); }, ms))
            return std::nullopt;
        return messages.takeFirst();
    }
    bool WaitForClose(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
};

// A raw peer dialling this machine's `port` from the loopback address `from`; null where it
// cannot bind or connect.
inline std::unique_ptr<Peer> FromAddress(const QString& from, int port)
{
    auto peer = std::make_unique<Peer>();
    if (!peer->socket->bind(QHostAddress(from)))
        return nullptr;
    peer->socket->connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!peer->socket->waitForConnected(5000))
        return nullptr;
    return peer;
}

// The peer's side of a match kept by the test's own referee, so every move the bot sends is
// checked: in its turn, onto a free cell; and X passes every game. Plays until `games` games
// are over, its own moves chosen at random.
// `noise`, given the board the peer moves on and its move, says what to send around the move.
using Noise = std::function<QByteArray(const Referee& game, int move, const QByteArray& moveMessage)>;
inline bool PlayAgainst(Peer& peer, Referee& game, int games, std::mt19937& random, const Noise& noise = {})
{
    while (game.GamesOver() < games) {
        if (game.MyTurn()) {
            const int cell = game.AnyFreeCell(random);
            const QByteArray move = Wire(QStringLiteral("HOD%1").arg(cell));
            peer.Send(noise ? noise(game, cell, move) : move);
            game.PlayOwn(cell);
            continue;
        }
        const std::optional<QString> m = peer.Next();
        if (!m || !m->startsWith(u"HOD"))
            return false;
        if (!game.PeerMoves(m->mid(3).toLatin1()))
            return false;  // out of turn, or onto a taken cell: the boards would drift apart
    }
    return true;
}

// An honest guest: each exchange is one move of its own and the host's answer.
struct Honest {
    Peer peer;
    Referee game;
    std::mt19937 random{3};
    bool Join(int port, const QString& nick = "Честный")
    {
        if (!peer.ConnectTo(port))
            return false;
        peer.Send(Wire(QString("inf") + nick));
        const std::optional<QString> answer = peer.Next();
        if (!answer || !answer->startsWith("in2"))
            return false;
        game.Start(false);
        return Answered(10000);
    }
    // The host moves within `withinMs`, after a move of ours where it is our turn.
    bool Answered(int withinMs)
    {
        if (game.MyTurn()) {
            const int cell = game.AnyFreeCell(random);
            peer.Send(Wire(QStringLiteral("HOD%1").arg(cell)));
            game.PlayOwn(cell);
            if (game.MyTurn())
                return Answered(withinMs);  // that ended the game, and ours is the next first move
        }
        const std::optional<QString> m = peer.Next(withinMs);
        if (!m || !m->startsWith("HOD"))
            return false;
        return game.PeerMoves(m->mid(3).toLatin1());
    }
    // Every exchange within `withinMs` while `going` holds.
    bool KeepsBeingAnswered(const std::function<bool()>& going, int withinMs = 1000)
    {
        int exchanges = 0;
        while (going() || exchanges < 3) {
            if (!Answered(withinMs))
                return false;
            ++exchanges;
            QTest::qWait(20);
        }
        return true;
    }
};
