#pragma once
// The rules the load's peers and the bare responder keep, in plain C++: a board of nine bytes,
// ' ' for a free cell.
#include <array>
#include <random>

namespace plain {

using Board = std::array<char, 9>;

// 'X' or 'O' for a completed line, 'D' for a full board, 0 while the game goes on.
inline char Judge(const Board& b)
{
    static const int lines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6},
                                    {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};
    for (const auto& l : lines)
        if (b[l[0]] != ' ' && b[l[0]] == b[l[1]] && b[l[1]] == b[l[2]])
            return b[l[0]];
    for (char c : b)
        if (c == ' ')
            return 0;
    return 'D';
}

// The first free cell, 1..9; 0 for a full board.
inline int FirstFree(const Board& b)
{
    for (int i = 0; i < 9; ++i)
        if (b[i] == ' ')
            return i + 1;
    return 0;
}

// A free cell at random, 1..9, as the computer's easy level plays; 0 for a full board.
template <typename Random> int RandomFree(const Board& b, Random& random)
{
    int free[9], n = 0;
    for (int i = 0; i < 9; ++i)
        if (b[i] == ' ')
            free[n++] = i + 1;
    return n ? free[std::uniform_int_distribution<int>(0, n - 1)(random)] : 0;
}

inline Board Empty()
{
    Board b;
    b.fill(' ');
    return b;
}

}  // namespace plain
