/*
 * Plays one match from the handshake to the closing report. The peer's messages come in through
 * the On handlers; those that act on the match return GoOn, so that the reader learns when it is
 * over. Once started, the match runs in a loop: ScheduleMove picks the pause, MakeMove chooses and
 * sends a move, AfterMove reports a decided game and then schedules again or ends. In the peer's
 * turn ScheduleMove does nothing, and OnMove takes the loop up again. Every ending goes through
 * End, which acts only once.
 */
#include "computer/BotMatch.h"
#include "computer/BotReport.h"
#include "computer/OwnCounter.h"
#include "core/Clock.h"
#include "core/LogTexts.h"
#include "computer/MatchLink.h"
#include "core/Protocol.h"

BotMatch::BotMatch(const Context& context, MatchLink* link, bool host, const QString& peer, QObject* parent)
    : QObject(parent),
      link_(link),
      context_(context),
      host_(host),
      peer_(peer)
{
    thinking_.match = this;
    // With a host's queue think_ is neither connected nor started; ScheduleMove makes the same
    // choice between the two.
    if (!context_.thinkQueue) {
        think_.setSingleShot(true);
        think_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % late on purpose
        connect(&think_, &QTimer::timeout, this, &BotMatch::MakeMove);
    }
}

BotMatch::~BotMatch()
{
    // The queue was given a pointer to thinking_, a member of this object, so the entry must not
    // outlive the match.
    if (context_.thinkQueue)
        context_.thinkQueue->Cancel(&thinking_);
}

void BotMatch::Stop(const QString& why)
{
    End(0, why);
}

void BotMatch::Connected()
{
    Event(QStringLiteral("Соединено, представляюсь как ") + Shortened(context_.options.nick, kReportedNick));
    Send(protocol::kIntroduction, context_.options.nick);
}

void BotMatch::PeerClosed()
{
    if (!host_ && !game_.Started()) {
        // The host went before it answered: no match was played.
        context_.report.Failure(peer_ + QStringLiteral(": соединение закрыто, ответа не было."));
        End(1, QStringLiteral("Соперник закрыл соединение, не ответив"));
        return;
    }
    End(0, QStringLiteral("Соперник закрыл соединение"));
}

void BotMatch::Failed(const QString& description)
{
    // A failure that comes after the end is not reported, and End below does nothing then.
    if (!host_ && !over_)
        context_.report.Failure(peer_ + QStringLiteral(": ") + description + u'.');
    End(1, description);
}

ProtocolHandler::Next BotMatch::OnMove(QByteArrayView cell)
{
    if (!over_) {
        bool applied = false;
        const BoardOutcome outcome = game_.ApplyPeer(cell, &applied);
        // AfterMove may end the match, so GoOn is asked only after it and then drops the rest of
        // the arrival.
        if (applied)
            AfterMove(outcome);
    }
    return GoOn();
}

ProtocolHandler::Next BotMatch::OnChat(const QString& line)
{
    if (!over_)
        Event(Shortened(peerNick_, kReportedNick) + QStringLiteral(": ") + Shortened(line, kReportedChat));
    return GoOn();
}

ProtocolHandler::Next BotMatch::OnRefusal(const QString& hostNick)
{
    if (over_ || host_ || game_.Started())
        return GoOn();
    // Goes out before End, which closes the link.
    Send(protocol::kEndRequest);
    const QString host = Shortened(hostNick, kReportedNick);
    context_.report.Failure(QStringLiteral("Пользователь ") + host + QStringLiteral(" отказался."));
    End(1, QStringLiteral("Пользователь ") + host + QStringLiteral(" отказался..."));
    return GoOn();
}

ProtocolHandler::Next BotMatch::OnEndRequest()
{
    End(0, QStringLiteral("Соперник закончил матч"));
    return GoOn();
}

ProtocolHandler::Next BotMatch::OnNickChange(const QString& nick)
{
    if (!over_) {
        peerNick_ = nick;
        Event(QStringLiteral("Соперник теперь зовется ") + Shortened(nick, kReportedNick));
    }
    return GoOn();
}

ProtocolHandler::Next BotMatch::OnAcceptance(const QString& hostNick)
{
    // Only the first acceptance counts: a second one would run game_.Start again and clear a board
    // in play.
    if (!over_ && !host_ && !game_.Started())
        StartMatch(hostNick);
    return GoOn();
}

ProtocolHandler::Next BotMatch::OnWaitForFriend()
{
    return host_ ? link_->AsksToWait() : Next::Continue;
}

ProtocolHandler::Next BotMatch::OnMeet(const QString& code)
{
    return host_ ? link_->AsksToMeet(code) : Next::Continue;
}

ProtocolHandler::Next BotMatch::OnIntroduction(const QString& guestNick)
{
    if (!over_ && host_ && !game_.Started())
        StartMatch(guestNick);  // accepted at once: nobody sits at this side to be asked
    return GoOn();
}

void BotMatch::StartMatch(const QString& peerNick)
{
    peerNick_ = peerNick;
    matchStart_ = context_.clock.TimeOfDay();
    game_.Start(host_);
    // A host sends its acceptance first, then the greeting, then its move: it holds X in the first
    // game, so ScheduleMove below may send at once.
    if (host_) {
        Event(QStringLiteral("Входящее соединение"));
        Send(protocol::kAcceptance, context_.options.nick);
    }
    Event(QStringLiteral("Играем с ") + Shortened(peerNick_, kReportedNick) + QStringLiteral(", первая партия: ")
          + (game_.MyMark() == u"X" ? QStringLiteral("X у меня") : QStringLiteral("X у соперника")));
    if (context_.options.greet)
        Send(protocol::kChat, *context_.options.greet);
    // A directly connected slot may stop the match here; ScheduleMove checks over_ and then does
    // nothing.
    emit MatchStarted();
    ScheduleMove();
}

void BotMatch::ScheduleMove()
{
    if (over_ || !game_.MyTurn())
        return;
    if (context_.options.thinkMs == 0)
        MakeMove();  // no pause wanted: answer within this turn of the event loop
    else if (context_.thinkQueue)
        context_.thinkQueue->Add(&thinking_, context_.thinkQueue->NowMs() + context_.options.thinkMs);
    else
        think_.start(context_.options.thinkMs);
}

void BotMatch::MakeMove()
{
    // Checked again, because a timer or the queue calls this some time after ScheduleMove looked.
    if (over_ || !game_.MyTurn())
        return;
    const int cell = ChooseMove(context_.options.level, game_.Sides(), context_.random);
    bool applied = false;
    const BoardOutcome outcome = game_.PlayOwn(cell, &applied);
    if (!applied)
        return;
    // Sent before AfterMove, which may close the link or make the next move. Example: the computer
    // plays O and wins; the next game gives it X, so with no pause its opening move follows the
    // winning one within this same call.
    link_->Send(protocol::FrameMove(cell));
    AfterMove(outcome);
}

void BotMatch::AfterMove(BoardOutcome outcome)
{
    if (outcome != BoardOutcome::Open) {
        if (context_.games)
            Bump(context_.games[outcome == BoardOutcome::LocalWins          ? 0
                                    : outcome == BoardOutcome::OpponentWins ? 1
                                                                            : 2]);
        // The next game is already set up here: when the first one ends, GameCount is 2 and
        // completed is 1.
        const qint32 completed = game_.GameCount() - 1;
        // A game's line at most once a second, made only when the report's budget has room for
        // it: fast games are many, and the budget holds most of their lines back. Its length is
        // known before it is made.
        const qsizetype length = 40 + qMin(kReportedNick, qMax(context_.options.nick.size(), peerNick_.size()));
        if (!sinceGameLine_.isValid() || sinceGameLine_.elapsed() >= 1000) {
            // Restarted before the budget is asked, so a line that finds no room uses up its
            // second too.
            sinceGameLine_.start();
            if (context_.report.TakeRoom(peer_, length)) {
                QString result;
                switch (outcome) {
                case BoardOutcome::LocalWins:
                    result = QStringLiteral("выиграл ") + Shortened(context_.options.nick, kReportedNick);
                    break;
                case BoardOutcome::OpponentWins:
                    result = QStringLiteral("выиграл ") + Shortened(peerNick_, kReportedNick);
                    break;
                default:
                    result = QStringLiteral("ничья");
                    break;
                }
                // The number goes in first; the second arg then fills %2, %3 and %4 in one pass,
                // so a nick that itself holds "%3" is left as it is.
                Record(QStringLiteral("Партия %1: %2, счет %3:%4")
                           .arg(completed)
                           .arg(result, game_.LocalScore(), game_.OpponentScore()));
            }
        }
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
    // Set before the rest, so that whatever the closing below sets off finds the match over: a
    // nested End returns at once.
    over_ = true;
    think_.stop();
    if (context_.thinkQueue)
        context_.thinkQueue->Cancel(&thinking_);
    if (host_ && !game_.Started()) {
        // A connection that never introduced itself is no match: nothing is reported of it, so
        // that strangers knocking cannot fill the report.
        link_->Close();
        emit Ended(status);
        return;
    }
    // A match that played a game is told of whole; one that ended before any is an event.
    const bool played = game_.GameCount() > 1;
    // GameCount is 0 before the handshake and 1 during the first game, so both cases go out as
    // events; from 2 on, a game was completed.
    const auto tell = [this, played](const QString& line) { played ? Record(line) : Event(line); };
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
            tell(line);
    }
    tell(why);
    link_->Close();
    // End touches nothing of the match after this signal, but handlers such as OnEndRequest still
    // read over_ when End returns, so the match has to outlive it.
    emit Ended(status);
}

void BotMatch::Send(QLatin1String command, QStringView payload)
{
    link_->Send(protocol::Frame(command, payload));
}

void BotMatch::Event(const QString& text) const
{
    context_.report.Event(peer_, text);
}

void BotMatch::Record(const QString& text) const
{
    context_.report.Record(peer_, text);
}
