#include "core/BoardLines.h"

BoardSides SidesOf(const BoardCaptions& cells, const QString& myMark)
{
    BoardSides sides{};
    for (int cell = 1; cell <= 9; ++cell)
        sides[cell] = cells[cell].isEmpty() ? kFree : cells[cell] == myMark ? kLocal : kOpponent;
    return sides;
}

BoardOutcome JudgeBoard(const BoardSides& cells)
{
    for (const auto& line : kBoardLines) {
        const quint8 first = cells[line[0]];
        if (first != kFree && cells[line[1]] == first && cells[line[2]] == first)
            return first == kLocal ? BoardOutcome::LocalWins : BoardOutcome::OpponentWins;
    }
    for (int cell = 1; cell <= 9; ++cell) {
        if (cells[cell] == kFree)
            return BoardOutcome::Open;
    }
    return BoardOutcome::Draw;
}

BoardOutcome JudgeBoard(const BoardCaptions& cells, const QString& myMark)
{
    return JudgeBoard(SidesOf(cells, myMark));
}
