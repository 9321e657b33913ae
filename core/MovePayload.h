#pragma once
#include <QByteArrayView>
#include <QStringView>

// Reads a decimal number from the start of a text: leading blanks are skipped, an optional
// sign, digits and one decimal point are taken, and reading stops at the first character that
// cannot continue the number. A text without a leading number reads as 0.
double ReadLeadingNumber(QStringView text);

// The cell a move's payload names, or 0 when it names none: the number is taken to the
// nearest integer (halves to the even neighbour); outside the 16-bit range or outside 1..9
// it names no cell.
int CellFromPayload(QStringView payload);
// The same from the bytes that came: a lone digit, as every window sends, is read at once.
int CellFromPayload(QByteArrayView payload);
