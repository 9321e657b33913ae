#pragma once
#include <QString>
#include <array>

// The board is the nine captions, indexed 1..9 in row-major order; index 0 is unused.
using BoardCaptions = std::array<QString, 10>;

// The same board by whose each mark is, for code that judges many boards: 0 a free cell,
// kLocal the local side's mark, kOpponent the other's.
enum BoardSide : quint8 { kFree = 0, kLocal = 1, kOpponent = 2 };
using BoardSides = std::array<quint8, 10>;

// The captions as sides: `myMark` is the local side's; every other caption the opponent's.
BoardSides SidesOf(const BoardCaptions& cells, const QString& myMark);

// The eight lines of three, in the order in which they are examined.
inline constexpr std::array<std::array<int, 3>, 8> kBoardLines{{
    {1, 2, 3},
    {4, 5, 6},
    {7, 8, 9},  // rows
    {1, 4, 7},
    {2, 5, 8},
    {3, 6, 9},  // columns
    {1, 5, 9},
    {3, 5, 7},  // diagonals
}};

enum class BoardOutcome { Open, LocalWins, OpponentWins, Draw };

// The first complete line, in the order above, decides whose the win is; every line is looked
// at before the board is counted, so a ninth move that completes a line wins.
BoardOutcome JudgeBoard(const BoardSides& cells);
// The same for a board that was open before a mark was put on `cell`: only the lines through it
// can have been completed. What the computer judges after every move.
BoardOutcome JudgeMove(const BoardSides& cells, int cell);
BoardOutcome JudgeBoard(const BoardCaptions& cells, const QString& myMark);
