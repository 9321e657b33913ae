#pragma once
#include "core/BoardLines.h"
#include "core/BotLevel.h"

#include <array>
#include <random>

// The cells a level may play when the local side is to move (BoardSides), all equally good by
// that level's measure, in ascending order. None on a full board.
//
// Easy: any free cell. Medium: the cells that win at once; else those that stop the opponent's
// win next move; else any free cell. Hard: perfect play. The best outcome against a perfect
// opponent: a win before a draw before a loss, a sooner win before a later one (and a later
// loss before a sooner one).

// Up to nine cells, kept without an allocation: a host chooses a move for every move it is sent.
struct MoveList {
    std::array<int, 9> cells{};
    int count = 0;
    void Add(int cell) { cells[size_t(count++)] = cell; }
};

MoveList CandidateMoves(BotLevel level, const BoardSides& sides);
// One of the level's candidates, at random; 0 when the board is full.
int ChooseMove(BotLevel level, const BoardSides& sides, std::mt19937& random);
