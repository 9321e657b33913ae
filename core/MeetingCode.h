#pragma once
#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <optional>

// The code a public host gives one who waits, for the friend to type: ten symbols of an
// alphabet that survives being read aloud and typed, the same in either case (the digits 2-9
// and the Latin capitals but I, L and O: 31 symbols, 4.95 bits each, 49.5 bits in all),
// written XXXXX-XXXXX. Drawn from the system's random source.
namespace meeting {

inline constexpr QLatin1String kAlphabet("23456789ABCDEFGHJKMNPQRSTUVWXYZ");
inline constexpr int kSymbols = 10;
// How many codes there are: 31 to the tenth.
inline constexpr quint64 kCodes = 819628286980801ULL;

// Why a public host meets nobody ("nom"): it holds no meetings; no one waits with that code
// (never given, or its waiting has ended); the code has met its friend already.
inline constexpr QLatin1String kOff("off");
inline constexpr QLatin1String kUnknown("unknown");
inline constexpr QLatin1String kTaken("taken");

// A code's number, below kCodes, as the friend is given it.
QString CodeText(quint64 code);
// The number of a code as typed: either case, the separator and blanks anywhere; none where
// it is not one.
std::optional<quint64> ReadCode(QStringView typed);
// A code from the system's random source, each as likely as any other.
quint64 RandomCode();

}  // namespace meeting
