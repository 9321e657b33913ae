#pragma once
#include <QString>
#include <array>
#include <optional>

// How well the computer plays, and the names its levels go by: on its command line
// (--level), in its announcement on the local network, in the window's list of games.
enum class BotLevel { Easy, Medium, Hard };

inline constexpr std::array kBotLevels{BotLevel::Easy, BotLevel::Medium, BotLevel::Hard};

// "easy", "medium" or "hard".
QString LevelName(BotLevel level);
// The level of such a name; none for any other text.
std::optional<BotLevel> LevelNamed(QStringView name);
