/*
 * Plays one match over a socket, as host or guest, from the handshake to the closing statistics.
 * Arriving data is cut into messages and dispatched; an applied move, the peer's or its own, goes
 * through AfterMove, which reports a finished game and either ends the match or schedules the next
 * move. The guest introduces itself on connecting, and the host's acceptance starts the game on
 * both sides. Every ending runs through End, which acts once, emits Ended immediately and leaves
 * Finished until the socket has nothing more to flush.
 */
#include "bot/BotMatch.h"
#include "bot/BotReport.h"
#include "log/Clock.h"
#include "log/LogTexts.h"
#include "net/StreamSocket.h"
#include "net/Protocol.h"

BotMatch::BotMatch(const Context& context, StreamSocket* socket, bool host, const QString& peer, QObject* parent)
    : QObject(parent),
      context_(context),
      socket_(socket),
      host_(host),
      peer_(peer)
{
    socket_->setParent(this);
    think_.setSingleShot(true);
    connect(&think_, &QTimer::timeout, this, &BotMatch::MakeMove);
    connect(socket_, &StreamSocket::Connected, this, &BotMatch::OnConnected);
    connect(socket_, &StreamSocket::DataArrival, this, &BotMatch::OnArrival);
    // A close by the peer ends the match with status 0, an error with 1; whichever comes first
    // counts, since End ignores later calls.
    connect(socket_, &StreamSocket::Closed, this, [this] { End(0, QStringLiteral("Соперник закрыл соединение")); });
    connect(socket_, &StreamSocket::Error, this, [this](const QString& description) {
        if (!host_)
            context_.report.Failure(peer_ + QStringLiteral(": ") + description + u'.');
        End(1, description);
    });
}

void BotMatch::Connect()
{
    Event(QStringLiteral("Соединение..."));
    socket_->SetLocalPort(0);
    if (!socket_->Connect(context_.options.host, context_.options.port)) {
        context_.report.Failure(peer_ + QStringLiteral(": не удалось начать соединение."));
        End(1, QStringLiteral("Соединение не начато"));
    }
}

void BotMatch::Stop()
{
    End(0, QStringLiteral("Матч остановлен"));
}

void BotMatch::OnConnected()
{
    Event(QStringLiteral("Соединено, представляюсь как ") + context_.options.nick);
    Send(protocol::Compose(protocol::kIntroduction, context_.options.nick));
}

void BotMatch::OnArrival()
{
    for (const QString& piece : framer_.Feed(socket_->GetData())) {
        // A piece may end the match, and the pieces that came with it are then dropped.
        if (over_)
            return;
        if (const std::optional<Message> message = ReadMessage(piece))
            Dispatch(*message);
    }
}

void BotMatch::Dispatch(const Message& m)
{
    const QString& payload = m.payload;
    if (protocol::Is(m, protocol::kMove)) {
        bool applied = false;
        const BoardOutcome outcome = game_.ApplyPeer(payload, &applied);
        if (applied)
            AfterMove(outcome);
    } else if (protocol::Is(m, protocol::kChat)) {
        Event(peerNick_ + QStringLiteral(": ") + payload);
    } else if (protocol::Is(m, protocol::kRefusal)) {
        // Only a guest still waiting for its answer can be refused.
        if (host_ || game_.Started())
            return;
        // Must be queued before End closes the socket.
        Send(protocol::Compose(protocol::kEndRequest));
        context_.report.Failure(QStringLiteral("Пользователь ") + payload + QStringLiteral(" отказался."));
        End(1, QStringLiteral("Пользователь ") + payload + QStringLiteral(" отказался..."));
    } else if (protocol::Is(m, protocol::kEndRequest)) {
        End(0, QStringLiteral("Соперник закончил матч"));
    } else if (protocol::Is(m, protocol::kNickChange)) {
        peerNick_ = payload;
        Event(QStringLiteral("Соперник теперь зовется ") + payload);
    } else if (protocol::Is(m, protocol::kAcceptance)) {
        if (!host_ && !game_.Started())
            StartMatch(payload);
    } else if (protocol::Is(m, protocol::kIntroduction)) {
        // An introduction repeated during a match is ignored, so it cannot restart the game.
        if (host_ && !game_.Started()) {
            // Accepted at once: nobody sits at this side to be asked.
            StartMatch(payload);
        }
    }
}

void BotMatch::StartMatch(const QString& peerNick)
{
    peerNick_ = peerNick;
    matchStart_ = context_.clock.TimeOfDay();
    game_.Start(host_);
    // The acceptance precedes the greeting and any first move, because the guest starts its game
    // only on receiving it.
    if (host_)
        Send(protocol::Compose(protocol::kAcceptance, context_.options.nick));
    Event(QStringLiteral("Играем с ") + peerNick_ + QStringLiteral(", первая партия: ")
          + (game_.MyMark() == u"X" ? QStringLiteral("X у меня") : QStringLiteral("X у соперника")));
    if (context_.options.greet)
        Send(protocol::Compose(protocol::kChat, *context_.options.greet));
    ScheduleMove();
}

void BotMatch::ScheduleMove()
{
    // AfterMove comes here whoever moved, so on the peer's turn there is nothing to do.
    if (over_ || !game_.MyTurn())
        return;
    if (context_.options.thinkMs == 0)
        MakeMove();  // no pause wanted: answer within this turn of the event loop
    else
        think_.start(context_.options.thinkMs);
}

void BotMatch::MakeMove()
{
    if (over_ || !game_.MyTurn())
        return;
    const int cell = ChooseMove(context_.options.level, game_.Cells(), game_.MyMark(), context_.random);
    bool applied = false;
    const BoardOutcome outcome = game_.PlayOwn(cell, &applied);
    if (!applied)
        return;
    // Sent before AfterMove, which may close the socket: the peer still gets the move that
    // finishes the last game.
    Send(protocol::Compose(protocol::kMove, QString::number(cell)));
    AfterMove(outcome);
}

void BotMatch::AfterMove(BoardOutcome outcome)
{
    if (outcome != BoardOutcome::Open) {
        // The count has already advanced to the next game: with a limit of 3, the third result
        // finds it at 4, so completed is 3 and the match ends. A limit of 0 means no limit.
        const qint32 completed = game_.GameCount() - 1;
        QString result;
        switch (outcome) {
        case BoardOutcome::LocalWins:
            result = QStringLiteral("выиграл ") + context_.options.nick;
            break;
        case BoardOutcome::OpponentWins:
            result = QStringLiteral("выиграл ") + peerNick_;
            break;
        default:
            result = QStringLiteral("ничья");
            break;
        }
        // The texts are filled in by one call, so a nick containing "%3" is not taken for a
        // placeholder.
        Event(QStringLiteral("Партия %1: %2, счет %3:%4")
                  .arg(completed)
                  .arg(result, game_.LocalScore(), game_.OpponentScore()));
        if (context_.options.games > 0 && completed >= context_.options.games) {
            End(0, QStringLiteral("Сыграно партий: %1, матч окончен").arg(completed));
            return;
        }
    }
    ScheduleMove();
}

void BotMatch::End(int status, const QString& why)
{
    if (over_)
        return;
    // Set before anything below, so that a signal raised while closing cannot run the ending
    // twice.
    over_ = true;
    think_.stop();
    if (game_.Started()) {
        MatchStatistics s;
        s.localNick = context_.options.nick;
        s.opponentNick = peerNick_;
        s.elapsedSeconds = ElapsedSeconds(matchStart_, context_.clock.TimeOfDay());
        s.gameCount = game_.GameCount();
        s.draws = game_.Draws();
        s.localScore = game_.LocalScore();
        s.opponentScore = game_.OpponentScore();
        for (const QString& line : StatisticsBlock(s).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            Event(line);
    }
    Event(why);
    socket_->Close();
    framer_.Reset();
    emit Ended(status);
    if (!socket_->Flushing()) {
        // Queued, because End may be running inside a socket signal or the loop in OnArrival, and
        // a receiver that deletes the match must not do so under them.
        QMetaObject::invokeMethod(this, &BotMatch::Finished, Qt::QueuedConnection);
        return;
    }
    connect(socket_, &StreamSocket::FlushProgress, this, [this] {
        if (!socket_->Flushing())
            emit Finished();
    });
}

void BotMatch::Send(const QString& text)
{
    socket_->SendData(FrameMessage(text));
}

void BotMatch::Event(const QString& text) const
{
    context_.report.Event(peer_, text);
}
