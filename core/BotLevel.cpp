#include "core/BotLevel.h"

QString LevelName(BotLevel level)
{
    switch (level) {
    case BotLevel::Easy:
        return QStringLiteral("easy");
    case BotLevel::Medium:
        return QStringLiteral("medium");
    case BotLevel::Hard:
        return QStringLiteral("hard");
    }
    return QString();
}

std::optional<BotLevel> LevelNamed(QStringView name)
{
    for (BotLevel level : kBotLevels)
        if (name == LevelName(level))
            return level;
    return std::nullopt;
}
