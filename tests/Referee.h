#pragma once
#include <QByteArrayView>
#include <array>
#include <random>

// The eight lines of three as the tests know them, apart from the programs' own table.
inline constexpr int kRefereeLines[8][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 4, 7},
                                            {2, 5, 8}, {3, 6, 9}, {1, 5, 9}, {3, 5, 7}};

// One side of a match by the rules as the tests know them, written apart from the programs'
// own, so that a fault in those cannot pass on both sides: X moves first, three in a row of
// the eight lines wins, a full board is a draw, and X passes to the other side every game,
// the host holding it in the first.
class Referee {
public:
    void Start(bool host)
    {
        host_ = host;
        games_ = 0;
        NextGame();
    }
    int GamesOver() const { return games_ - 1; }
    bool MyTurn() const { return myTurn_; }
    bool HoldsX() const { return mine_ == 'X'; }
    bool Free(int cell) const { return cell >= 1 && cell <= 9 && cells_[cell] == 0; }
    int Won() const { return won_; }

    int AnyFreeCell(std::mt19937& random) const
    {
        int free[9], n = 0;
        for (int cell = 1; cell <= 9; ++cell)
            if (Free(cell))
                free[n++] = cell;
        return n ? free[std::uniform_int_distribution<int>(0, n - 1)(random)] : 0;
    }
    // Whether our move onto `cell` would end the game.
    bool Ends(int cell) const
    {
        Referee after = *this;
        after.PlayOwn(cell);
        return after.games_ != games_;
    }
    // False where the rules do not allow it.
    bool PlayOwn(int cell) { return myTurn_ && Place(cell, mine_); }
    // The peer's move as its payload came: one digit, in its turn, onto a free cell.
    bool PeerMoves(QByteArrayView payload)
    {
        if (myTurn_ || payload.size() != 1 || payload[0] < '1' || payload[0] > '9')
            return false;
        return Place(payload[0] - '0', mine_ == 'X' ? 'O' : 'X');
    }

private:
    int Marks() const
    {
        int n = 0;
        for (int cell = 1; cell <= 9; ++cell)
            n += cells_[cell] != 0;
        return n;
    }
    void NextGame()
    {
        ++games_;
        cells_.fill(0);
        const bool hostHoldsX = games_ % 2 == 1;
        mine_ = hostHoldsX == host_ ? 'X' : 'O';
        myTurn_ = mine_ == 'X';
    }
    bool Place(int cell, char mark)
    {
        if (!Free(cell))
            return false;
        cells_[cell] = mark;
        myTurn_ = !myTurn_;
        for (const auto& line : kRefereeLines) {
            if (cells_[line[0]] == mark && cells_[line[1]] == mark && cells_[line[2]] == mark) {
                won_ += mark == mine_;
                NextGame();
                return true;
            }
        }
        if (Marks() == 9)
            NextGame();
        return true;
    }

    std::array<char, 10> cells_{};
    char mine_ = 'O';
    bool host_ = false;
    bool myTurn_ = false;
    int games_ = 0;
    int won_ = 0;
};
