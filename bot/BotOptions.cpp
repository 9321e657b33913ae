#include "bot/BotOptions.h"

namespace {

std::optional<qint64> WholeNumber(const QString& text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < low || n > high || text.startsWith(u'+') || text.trimmed() != text)
        return std::nullopt;
    return n;
}

}  // namespace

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

QString BotUsage()
{
    return QStringLiteral("Использование: vihtol-bot [АДРЕС] [ПАРАМЕТРЫ]\n"
                          "Компьютерный соперник для Вихтоля: играет в крестики-нолики по сети.\n"
                          "\n"
                          "С адресом подключается к игре на этом компьютере (имя или IP) как гость.\n"
                          "Без адреса ждет соперников на порту и играет с каждым, сколько бы их ни пришло.\n"
                          "\n"
                          "Параметры:\n"
                          "  --port N                порт (по умолчанию 2100)\n"
                          "  --nick ИМЯ              ник компьютера (по умолчанию «Компьютер»)\n"
                          "  --level easy|medium|hard  сила игры (по умолчанию medium)\n"
                          "  --think МС              пауза перед каждым ходом, мс (по умолчанию 600)\n"
                          "  --games N               закончить матч после N партий\n"
                          "  --once                  без адреса: сыграть один матч и выйти\n"
                          "  --seed N                одинаковые партии при одинаковом N\n"
                          "  --greet ТЕКСТ           приветствие в чат в начале матча\n"
                          "  --help                  эта справка\n"
                          "\n"
                          "Код выхода: 0 - матч окончен или программа остановлена, 1 - ошибка сети или отказ,\n"
                          "2 - неверные параметры.\n");
}

ParsedBotOptions ParseBotOptions(const QStringList& arguments)
{
    ParsedBotOptions parsed;
    BotOptions& o = parsed.options;
    auto fail = [&](const QString& why) {
        parsed.error = why;
        return parsed;
    };
    bool hostGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        if (name.startsWith(QStringLiteral("--"))) {
            if (const qsizetype eq = name.indexOf(u'='); eq > 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
            }
        } else if (name.startsWith(u'-') && name.size() > 1) {
            return fail(QStringLiteral("неизвестный параметр %1").arg(name));
        } else {
            if (hostGiven)
                return fail(QStringLiteral("лишний адрес %1: адрес может быть только один").arg(name));
            if (name.trimmed().isEmpty())
                return fail(QStringLiteral("пустой адрес"));
            o.host = name;
            hostGiven = true;
            continue;
        }
        static const QStringList kFlags{QStringLiteral("--help"), QStringLiteral("--once")};
        static const QStringList kValued{
            QStringLiteral("--port"),  QStringLiteral("--nick"), QStringLiteral("--level"), QStringLiteral("--think"),
            QStringLiteral("--games"), QStringLiteral("--seed"), QStringLiteral("--greet")};
        if (!kFlags.contains(name) && !kValued.contains(name))
            return fail(QStringLiteral("неизвестный параметр %1").arg(name));
        if (kFlags.contains(name)) {
            if (value)
                return fail(QStringLiteral("%1 не принимает значения").arg(name));
        } else if (!value) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("%1: не хватает значения").arg(name));
            value = arguments[++i];
        }
        // A whole number in its range; otherwise the reason it is refused.
        auto number = [&](qint64 low, qint64 high, const QString& wanted) {
            const std::optional<qint64> n = WholeNumber(*value, low, high);
            if (!n)
                parsed.error = QStringLiteral("%1: %2, а не «%3»").arg(name, wanted, *value);
            return n;
        };
        if (name == u"--help") {
            parsed.help = true;
        } else if (name == u"--once") {
            o.once = true;
        } else if (name == u"--port") {
            if (const auto n = number(1, 65535, QStringLiteral("нужен номер порта от 1 до 65535")))
                o.port = int(*n);
        } else if (name == u"--nick") {
            o.nick = *value;
        } else if (name == u"--level") {
            bool known = false;
            for (BotLevel level : {BotLevel::Easy, BotLevel::Medium, BotLevel::Hard}) {
                if (*value == LevelName(level)) {
                    o.level = level;
                    known = true;
                }
            }
            if (!known)
                return fail(QStringLiteral("--level: нужно easy, medium или hard, а не «%1»").arg(*value));
        } else if (name == u"--think") {
            if (const auto n = number(0, 600000, QStringLiteral("нужно число миллисекунд от 0 до 600000")))
                o.thinkMs = int(*n);
        } else if (name == u"--games") {
            if (const auto n = number(1, 2147483647, QStringLiteral("нужно целое число партий от 1")))
                o.games = int(*n);
        } else if (name == u"--seed") {
            if (const auto n = number(0, 4294967295LL, QStringLiteral("нужно целое число от 0 до 4294967295")))
                o.seed = quint32(*n);
        } else if (name == u"--greet") {
            o.greet = *value;
        }
        if (!parsed.error.isEmpty())
            return parsed;
    }
    if (o.once && hostGiven)
        return fail(QStringLiteral("--once только для режима без адреса: гость и так играет один матч"));
    return parsed;
}
