#include "core/MeetingCode.h"

#include <QRandomGenerator>

namespace meeting {

QString CodeText(quint64 code)
{
    QString text(kSymbols + 1, u'-');
    for (int i = kSymbols; i-- > 0;) {
        text[i < kSymbols / 2 ? i : i + 1] = QLatin1Char(kAlphabet[qsizetype(code % quint64(kAlphabet.size()))]);
        code /= quint64(kAlphabet.size());
    }
    return text;
}

std::optional<quint64> ReadCode(QStringView typed)
{
    quint64 code = 0;
    int symbols = 0;
    for (QChar c : typed) {
        if (c == u'-' || c.isSpace())
            continue;
        const qsizetype digit = kAlphabet.indexOf(c.toUpper());
        if (digit < 0 || ++symbols > kSymbols)
            return std::nullopt;
        code = code * quint64(kAlphabet.size()) + quint64(digit);
    }
    if (symbols != kSymbols)
        return std::nullopt;
    return code;
}

quint64 RandomCode()
{
    // Below the largest multiple of kCodes that 64 bits hold, so that no code is likelier.
    constexpr quint64 kFair = ~0ULL - ~0ULL % kCodes;
    quint64 drawn = 0;
    do
        drawn = QRandomGenerator::system()->generate64();
    while (drawn >= kFair);
    return drawn % kCodes;
}

}  // namespace meeting
