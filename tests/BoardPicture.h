#pragma once
#include "core/BoardLines.h"

// A board from a picture: nine characters, row by row, '.' for an empty cell.
inline BoardCaptions Board(const char* picture)
{
    BoardCaptions b;
    for (int n = 1; n <= 9; ++n)
        b[n] = picture[n - 1] == '.' ? QString() : QString(QChar(picture[n - 1]));
    return b;
}
