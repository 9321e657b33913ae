#include "computer/MoveChooser.h"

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

int Encode(const BoardSides& sides)
{
    int code = 0;
    for (int cell = 1; cell <= 9; ++cell)
        code += sides[cell] * kPow3[cell];
    return code;
}

// Easy and medium read the board as it is, with no encoding: they answer most of a host's moves.
MoveList Easy(const BoardSides& sides)
{
    MoveList free;
    for (int cell = 1; cell <= 9; ++cell)
        if (sides[cell] == kFree)
            free.Add(cell);
    return free;
}

MoveList Winning(const BoardSides& sides, quint8 side)
{
    MoveList wins;
    for (int cell = 1; cell <= 9; ++cell) {
        if (sides[cell] != kFree)
            continue;
        for (const auto& line : kBoardLines) {
            int own = 0;
            bool through = false;
            for (int c : line) {
                through |= c == cell;
                own += sides[c] == side;
            }
            if (through && own == 2) {
                wins.Add(cell);
                break;
            }
        }
    }
    return wins;
}

MoveList Medium(const BoardSides& sides)
{
    if (MoveList wins = Winning(sides, kLocal); wins.count > 0)
        return wins;
    if (MoveList blocks = Winning(sides, kOpponent); blocks.count > 0)
        return blocks;
    return Easy(sides);
}

MoveList Hard(const BoardSides& sides)
{
    const int code = Encode(sides);
    if (Completes(code, 1) || Completes(code, 2))
        return Easy(sides);  // a decided board has nothing left to judge
    MoveList best;
    int bestValue = -100;
    for (int cell = 1; cell <= 9; ++cell) {
        if (Digit(code, cell) != 0)
            continue;
        const int v = Solved().MoveValue(code, cell);
        if (v > bestValue) {
            bestValue = v;
            best = MoveList{};
        }
        if (v == bestValue)
            best.Add(cell);
    }
    return best;
}

MoveList Candidates(BotLevel level, const BoardSides& sides)
{
    switch (level) {
    case BotLevel::Easy:
        return Easy(sides);
    case BotLevel::Medium:
        return Medium(sides);
    case BotLevel::Hard:
        return Hard(sides);
    }
    return {};
}

}  // namespace

MoveList CandidateMoves(BotLevel level, const BoardSides& sides)
{
    return Candidates(level, sides);
}

int ChooseMove(BotLevel level, const BoardSides& sides, std::mt19937& random)
{
    const MoveList moves = CandidateMoves(level, sides);
    if (moves.count == 0)
        return 0;
    return moves.cells[size_t(std::uniform_int_distribution<int>(0, moves.count - 1)(random))];
}
