/*
 * Keeps the turn, the board and the scores in step: PlayOwn and ApplyPeer check a move, then Place
 * judges it and, when it decides the game, scores it and sets up the next.
 */
#include "computer/BotGame.h"
#include "core/MovePayload.h"

void BotGame::Start(bool host)
{
    playsX_ = !host;  // NewGame flips it
    NewGame();
}

void BotGame::NewGame()
{
    ++gameCount_;
    playsX_ = !playsX_;
    canMove_ = playsX_;
    sides_.fill(kFree);
}

BoardOutcome BotGame::PlayOwn(int cell, bool* applied)
{
    const bool ok = Started() && canMove_ && cell >= 1 && cell <= 9 && sides_[cell] == kFree;
    if (applied)
        *applied = ok;
    if (!ok)
        return BoardOutcome::Open;
    // The turn passes before Place, since Place may set up a new game with a turn of its own,
    // which a later assignment would overwrite.
    canMove_ = false;
    return Place(cell, kLocal);
}

BoardOutcome BotGame::ApplyPeer(QByteArrayView payload, bool* applied)
{
    const int cell = CellFromPayload(payload);
    // Cell 0 means that the payload named no cell.
    const bool ok = Started() && !canMove_ && cell != 0 && sides_[cell] == kFree;
    if (applied)
        *applied = ok;
    if (!ok)
        return BoardOutcome::Open;
    canMove_ = true;
    return Place(cell, kOpponent);
}

BoardOutcome BotGame::Place(int cell, BoardSide side)
{
    sides_[cell] = side;
    const BoardOutcome outcome = JudgeMove(sides_, cell);  // the board was open before it
    switch (outcome) {
    case BoardOutcome::LocalWins:
        ++localScore_;
        break;
    case BoardOutcome::OpponentWins:
        ++opponentScore_;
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
