#pragma once
#include <QString>

// What a screen reader says of a board cell, in words: its number, its place on the board and
// what it holds, computed from its caption (the only record of the board).
QString CellPlace(int cell);                  // "верхняя левая", ..., "центральная"
QString MarkInWords(const QString& caption);  // "крестик", "нолик", "пусто"; another caption as it is
QString CellAccessibleName(int cell, const QString& caption);  // "Клетка 1, верхняя левая: пусто"

// The cell the arrow keys lead to from `cell`, the board as it is drawn: rows down, columns
// right; at an edge the cell stays where it is.
int CellAfterStep(int cell, int rowStep, int columnStep);
