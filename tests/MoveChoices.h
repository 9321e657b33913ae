#pragma once
#include "computer/MoveChooser.h"
#include "core/BoardLines.h"
#include "tests/Referee.h"

#include <QList>
#include <QString>

// The move chooser as the tests and the bench ask it: on a board of captions where `mine` is
// the side to move, every caption that is neither empty nor `mine` being the opponent's.

inline QList<int> ToList(const MoveList& moves)
{
    return QList<int>(moves.cells.begin(), moves.cells.begin() + moves.count);
}

inline QList<int> CandidateMoves(BotLevel level, const BoardCaptions& cells, const QString& mine)
{
    return ToList(CandidateMoves(level, SidesOf(cells, mine)));
}

inline QList<int> EasyMoves(const BoardCaptions& cells)
{
    return CandidateMoves(BotLevel::Easy, cells, QString());
}

inline QList<int> HardMoves(const BoardCaptions& cells, const QString& mine)
{
    return CandidateMoves(BotLevel::Hard, cells, mine);
}

inline int ChooseMove(BotLevel level, const BoardCaptions& cells, const QString& mine, std::mt19937& random)
{
    return ChooseMove(level, SidesOf(cells, mine), random);
}

// The free cells where `mark` would complete a line now, by the tests' own lines rather than
// the chooser's table.
inline QList<int> WinningCells(const BoardCaptions& cells, const QString& mark)
{
    QList<int> wins;
    for (int cell = 1; cell <= 9; ++cell) {
        if (!cells[cell].isEmpty())
            continue;
        for (const auto& line : kRefereeLines) {
            int mine = 0;
            bool through = false;
            for (int c : line) {
                through |= c == cell;
                mine += c == cell || cells[c] == mark;
            }
            if (through && mine == 3) {
                wins.append(cell);
                break;
            }
        }
    }
    return wins;
}
