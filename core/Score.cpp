#include "core/Score.h"
#include "core/MovePayload.h"

QString RaiseScore(const QString& caption)
{
    return QString::number(ReadLeadingNumber(caption) + 1.0, 'f', 0);
}

int CompareScores(const QString& local, const QString& opponent)
{
    const double a = ReadLeadingNumber(local);
    const double b = ReadLeadingNumber(opponent);
    return a > b ? 1 : (a < b ? -1 : 0);
}
