#pragma once
#include "core/BoardLines.h"

#include <QByteArrayView>
#include <QString>

// The computer's side of a match, by the game's rules: the board, whose turn it is, who holds X,
// the scores and the counts. X moves first; after every game, whatever its result, X passes to
// the other side; a completed line or a full board ends a game on both sides alike. Unlike the
// window, which takes a move onto a taken cell or out of turn, it ignores such a move.
class BotGame {
public:
    // The match's first game: the host holds X in it, the guest O.
    void Start(bool host);
    bool Started() const { return gameCount_ != 0; }

    bool MyTurn() const { return canMove_; }
    // The board by sides, kLocal for the computer's marks: what the move chooser reads.
    const BoardSides& Sides() const { return sides_; }
    QString MyMark() const { return playsX_ ? QStringLiteral("X") : QStringLiteral("O"); }

    // How the move just applied ended its game (Open: the game goes on). A decided game has
    // been scored and the next one set up when this returns.
    // The computer's own move, on a free cell in its turn; Open and nothing changes otherwise.
    BoardOutcome PlayOwn(int cell, bool* applied = nullptr);
    // The peer's move message. One out of turn, onto a taken cell or naming no cell cannot be
    // applied without the boards drifting apart, so it is ignored (applied is false).
    BoardOutcome ApplyPeer(QByteArrayView payload, bool* applied = nullptr);

    qint32 GameCount() const { return gameCount_; }  // games set up, the one in progress too
    qint32 Draws() const { return draws_; }
    // The scores as the window writes them.
    QString LocalScore() const { return QString::number(localScore_); }
    QString OpponentScore() const { return QString::number(opponentScore_); }

private:
    void NewGame();
    BoardOutcome Place(int cell, BoardSide side);

    // Every move of every match passes here: the board is bytes and the scores numbers, so
    // that a move costs no allocation.
    BoardSides sides_{};
    bool playsX_ = false;
    bool canMove_ = false;
    qint32 gameCount_ = 0;
    qint32 draws_ = 0;
    qint64 localScore_ = 0;
    qint64 opponentScore_ = 0;
};
