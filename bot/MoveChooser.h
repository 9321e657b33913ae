#pragma once
#include "core/BoardLines.h"
#include "core/BotLevel.h"

#include <QList>
#include <random>

// The cells a level may play when `mine` is to move, all equally good by that level's measure;
// every caption that is neither empty nor `mine` is the opponent's. Empty on a full board.

// Easy: any free cell.
QList<int> EasyMoves(const BoardCaptions& cells);
// Medium: the cells that win at once; else those that stop the opponent's win next move; else
// any free cell.
QList<int> MediumMoves(const BoardCaptions& cells, const QString& mine);
// Hard: perfect play. The best outcome against a perfect opponent: a win before a draw before a
// loss, a sooner win before a later one (and a later loss before a sooner one).
QList<int> HardMoves(const BoardCaptions& cells, const QString& mine);

QList<int> CandidateMoves(BotLevel level, const BoardCaptions& cells, const QString& mine);

// One of the level's candidates, at random; 0 when the board is full.
int ChooseMove(BotLevel level, const BoardCaptions& cells, const QString& mine, std::mt19937& random);

// The cells where the side to move (forMine) or the other side would complete a line now.
QList<int> WinningCells(const BoardCaptions& cells, const QString& mine, bool forMine);
