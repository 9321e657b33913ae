#pragma once
#include <QString>

// A score caption raised by one: read as a number, one added, written back as the plain
// decimal digits of a whole number ("9" becomes "10").
QString RaiseScore(const QString& caption);

// The two score captions compared as numbers: negative, zero or positive.
int CompareScores(const QString& local, const QString& opponent);
