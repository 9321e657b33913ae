#include "bot/MoveChooser.h"

#include <array>
#include <cstdint>

namespace {

// A board as a base-3 number, cell n being digit n-1: 0 empty, 1 the side to move, 2 the other.
constexpr int kPositions = 19683;  // 3^9
constexpr std::array<int, 10> kPow3{0, 1, 3, 9, 27, 81, 243, 729, 2187, 6561};

int Digit(int code, int cell)
{
    return code / kPow3[cell] % 3;
}

bool Completes(int code, int side)
{
    for (const auto& line : kBoardLines)
        if (Digit(code, line[0]) == side && Digit(code, line[1]) == side && Digit(code, line[2]) == side)
            return true;
    return false;
}

int Empties(int code)
{
    int n = 0;
    for (int cell = 1; cell <= 9; ++cell)
        n += Digit(code, cell) == 0;
    return n;
}

int Swapped(int code)
{
    int out = 0;
    for (int cell = 1; cell <= 9; ++cell) {
        const int d = Digit(code, cell);
        out += (d == 0 ? 0 : 3 - d) * kPow3[cell];
    }
    return out;
}

// Every position solved once, before the first move is chosen: the table is filled by one
// thread (a static's initialisation) and only read after, so hosts on several threads share it.
class Solutions {
public:
    Solutions()
    {
        memo_.fill(kUnsolved);
        for (int code = 0; code < kPositions; ++code)
            Solve(code);
    }
    // The best move's worth for the side to move.
    int Value(int code) const { return memo_[code]; }

    // What playing `cell` is worth to the side to move: a win scores 1 + the cells left empty
    // (sooner is more), a draw 0, and otherwise the negation of what the reply is worth.
    int MoveValue(int code, int cell) const
    {
        return MoveValueWith(code, cell, [this](int c) { return Value(c); });
    }

private:
    static constexpr std::int8_t kUnsolved = INT8_MAX;

    template <typename ValueOf> static int MoveValueWith(int code, int cell, ValueOf value)
    {
        const int after = code + kPow3[cell];
        if (Completes(after, 1))
            return 1 + Empties(after);
        if (Empties(after) == 0)
            return 0;
        return -value(Swapped(after));
    }

    int Solve(int code)
    {
        if (memo_[code] != kUnsolved)
            return memo_[code];
        int best = -100;
        for (int cell = 1; cell <= 9; ++cell)
            if (Digit(code, cell) == 0)
                best = std::max(best, MoveValueWith(code, cell, [this](int c) { return Solve(c); }));
        memo_[code] = std::int8_t(best);
        return best;
    }

    std::array<std::int8_t, kPositions> memo_;
};

const Solutions& Solved()
{
    static const Solutions solutions;
    return solutions;
}

int Encode(const BoardCaptions& cells, const QString& mine)
{
    int code = 0;
    for (int cell = 1; cell <= 9; ++cell)
        if (!cells[cell].isEmpty())
            code += (cells[cell] == mine ? 1 : 2) * kPow3[cell];
    return code;
}

}  // namespace

QList<int> EasyMoves(const BoardCaptions& cells)
{
    QList<int> free;
    for (int cell = 1; cell <= 9; ++cell)
        if (cells[cell].isEmpty())
            free.append(cell);
    return free;
}

QList<int> WinningCells(const BoardCaptions& cells, const QString& mine, bool forMine)
{
    const int code = Encode(cells, mine);
    const int side = forMine ? 1 : 2;
    QList<int> wins;
    for (int cell = 1; cell <= 9; ++cell)
        if (Digit(code, cell) == 0 && Completes(code + side * kPow3[cell], side))
            wins.append(cell);
    return wins;
}

QList<int> MediumMoves(const BoardCaptions& cells, const QString& mine)
{
    if (QList<int> wins = WinningCells(cells, mine, true); !wins.isEmpty())
        return wins;
    if (QList<int> blocks = WinningCells(cells, mine, false); !blocks.isEmpty())
        return blocks;
    return EasyMoves(cells);
}

QList<int> HardMoves(const BoardCaptions& cells, const QString& mine)
{
    const int code = Encode(cells, mine);
    if (Completes(code, 1) || Completes(code, 2))
        return EasyMoves(cells);  // a decided board has nothing left to judge
    QList<int> best;
    int bestValue = -100;
    for (int cell = 1; cell <= 9; ++cell) {
        if (Digit(code, cell) != 0)
            continue;
        const int v = Solved().MoveValue(code, cell);
        if (v > bestValue) {
            bestValue = v;
            best.clear();
        }
        if (v == bestValue)
            best.append(cell);
    }
    return best;
}

QList<int> CandidateMoves(BotLevel level, const BoardCaptions& cells, const QString& mine)
{
    switch (level) {
    case BotLevel::Easy:
        return EasyMoves(cells);
    case BotLevel::Medium:
        return MediumMoves(cells, mine);
    case BotLevel::Hard:
        return HardMoves(cells, mine);
    }
    return {};
}

int ChooseMove(BotLevel level, const BoardCaptions& cells, const QString& mine, std::mt19937& random)
{
    const QList<int> moves = CandidateMoves(level, cells, mine);
    if (moves.isEmpty())
        return 0;
    return moves[std::uniform_int_distribution<qsizetype>(0, moves.size() - 1)(random)];
}
