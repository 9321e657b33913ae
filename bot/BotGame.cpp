#include "bot/BotGame.h"
#include "core/MovePayload.h"
#include "core/Score.h"

void BotGame::Start(bool host)
{
    playsX_ = !host;  // NewGame flips it
    NewGame();
}

void BotGame::NewGame()
{
    ++gameCount_;
    playsX_ = !playsX_;
    myMark_ = playsX_ ? QStringLiteral("X") : QStringLiteral("O");
    canMove_ = playsX_;
    cells_.fill(QString());
}

BoardOutcome BotGame::PlayOwn(int cell, bool* applied)
{
    const bool ok = Started() && canMove_ && cell >= 1 && cell <= 9 && cells_[cell].isEmpty();
    if (applied)
        *applied = ok;
    if (!ok)
        return BoardOutcome::Open;
    canMove_ = false;
    return Place(cell, myMark_);
}

BoardOutcome BotGame::ApplyPeer(QByteArrayView payload, bool* applied)
{
    const int cell = CellFromPayload(payload);
    const bool ok = Started() && !canMove_ && cell != 0 && cells_[cell].isEmpty();
    if (applied)
        *applied = ok;
    if (!ok)
        return BoardOutcome::Open;
    canMove_ = true;
    return Place(cell, playsX_ ? QStringLiteral("O") : QStringLiteral("X"));
}

BoardOutcome BotGame::Place(int cell, const QString& mark)
{
    cells_[cell] = mark;
    const BoardOutcome outcome = JudgeBoard(cells_, myMark_);
    switch (outcome) {
    case BoardOutcome::LocalWins:
        localScore_ = RaiseScore(localScore_);
        break;
    case BoardOutcome::OpponentWins:
        opponentScore_ = RaiseScore(opponentScore_);
        break;
    case BoardOutcome::Draw:
        ++draws_;
        break;
    case BoardOutcome::Open:
        return outcome;
    }
    NewGame();
    return outcome;
}
