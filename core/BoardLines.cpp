#include "core/BoardLines.h"

BoardOutcome JudgeBoard(const BoardCaptions& cells, const QString& myMark)
{
    for (const auto& line : kBoardLines) {
        int own = 0;
        int opponent = 0;
        for (int cell : line) {
            if (cells[cell] == myMark)
                ++own;
            else if (!cells[cell].isEmpty())
                ++opponent;
        }
        if (own == 3)
            return BoardOutcome::LocalWins;
        if (opponent == 3)
            return BoardOutcome::OpponentWins;
    }
    int filled = 0;
    for (int cell = 1; cell <= 9; ++cell)
        filled += cells[cell].isEmpty() ? 0 : 1;
    return filled == 9 ? BoardOutcome::Draw : BoardOutcome::Open;
}
