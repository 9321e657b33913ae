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

namespace {
// The lines through each cell, as indices into kBoardLines; -1 past a cell's last.
constexpr std::array<std::array<int, 4>, 10> kLinesThrough = [] {
    std::array<std::array<int, 4>, 10> through{};
    for (auto& lines : through)
        lines.fill(-1);
    for (int l = 0; l < int(kBoardLines.size()); ++l) {
        for (int cell : kBoardLines[size_t(l)]) {
            size_t k = 0;
            while (through[size_t(cell)][k] >= 0)
                ++k;
            through[size_t(cell)][k] = l;
        }
    }
    return through;
}();
}  // namespace

BoardOutcome JudgeMove(const BoardSides& cells, int cell)
{
    const quint8 side = cells[cell];
    for (int l : kLinesThrough[size_t(cell)]) {
        if (l < 0)
            break;
        const auto& line = kBoardLines[size_t(l)];
        if (cells[line[0]] == side && cells[line[1]] == side && cells[line[2]] == side)
            return side == kLocal ? BoardOutcome::LocalWins : BoardOutcome::OpponentWins;
    }
    for (int c = 1; c <= 9; ++c) {
        if (cells[c] == kFree)
            return BoardOutcome::Open;
    }
    return BoardOutcome::Draw;
}

BoardOutcome JudgeBoard(const BoardCaptions& cells, const QString& myMark)
{
    return JudgeBoard(SidesOf(cells, myMark));
}
