/*
 * Turns the command line into options and writes the help from the same table, so the two know the
 * same names. ParseBotOptions walks the arguments, Find looks up the row of each option, and the
 * row's apply checks the value and stores it, often through Number or Subnets. A reason for
 * refusal travels back as a string, and an empty one means success; the first refusal ends the
 * parsing. Rules that involve several options are checked after the walk, when the order of the
 * arguments no longer matters.
 */
#include "computer/BotOptions.h"

#include <QList>

// The options are parsed by a parser of our own, driven by the table below, rather than by
// QCommandLineParser: its messages are English, and its unknown-option message drops the
// dashes, so that "-x" and "--x" could not be named as the user typed them.

namespace {

// Reads a decimal number within low..high, both included. The plus sign and surrounding spaces are
// refused explicitly, whatever toLongLong makes of them, so "5" passes while "+5" and " 5" do not.
// Text too large for 64 bits fails in toLongLong itself.
std::optional<qint64> WholeNumber(const QString& text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < low || n > high || text.startsWith(u'+') || text.trimmed() != text)
        return std::nullopt;
    return n;
}

// Takes a value into the options; the reason it is refused otherwise (empty when taken).
using Apply = QString (*)(ParsedBotOptions& parsed, const QString& name, const QString& value);

// One row of the table. Its apply is a plain function pointer, so a row's lambda can capture
// nothing: it gets the results to fill and the option's name, as typed, through its parameters.
struct OptionSpec {
    QLatin1String name;
    char shortName;         // 0: none
    const char16_t* value;  // what the help calls its value; null: a flag
    const char16_t* help;
    Apply apply;
};

// Addresses or subnets separated by commas, into `into`; why not, where they are not.
QString Subnets(QList<QPair<QHostAddress, int>>& into, const QString& name, const QString& value)
{
    // An option given twice replaces its earlier list instead of adding to it.
    into.clear();
    for (const QString& item : value.split(u',')) {
        const QString text = item.trimmed();
        QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(text);
        // An item without a slash that parseSubnet cannot read is tried as a single address, whose
        // subnet is all of its bits: 32 for IPv4, 128 for IPv6. With a slash there is no second
        // try.
        if (subnet.first.isNull() && !text.contains(u'/')) {
            const QHostAddress single(text);
            subnet = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        if (text.isEmpty() || subnet.first.isNull())
            return QStringLiteral("%1: нужны адреса или подсети через запятую, а не «%2»").arg(name, text);
        into.append(subnet);
    }
    return QString();
}

// Stores a number in an option's field, or returns the reason it is refused and leaves the field
// as it was. The cast to T is not checked, so low and high must lie within what T can hold; a new
// row has to choose its limits by the type of its field. Example: for --port, 70000 is above 65535
// and the port keeps its former value.
template <typename T>
QString Number(T& into, const QString& name, const QString& value, qint64 low, qint64 high, const char16_t* wanted)
{
    const std::optional<qint64> n = WholeNumber(value, low, high);
    if (!n)
        return QStringLiteral("%1: %2, а не «%3»").arg(name, QString::fromUtf16(wanted), value);
    into = T(*n);
    return QString();
}

// Built at the first call and kept from then on, so Find may hand out pointers to its rows. The
// order of the rows is the order of the help.
const QList<OptionSpec>& Options()
{
    static const QList<OptionSpec> table{
        {QLatin1String("--port"), 0, u"N", u"порт (по умолчанию 2100)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.port, name, v, 1, 65535, u"нужен номер порта от 1 до 65535");
         }},
        {QLatin1String("--nick"), 0, u"ИМЯ", u"ник компьютера (по умолчанию «Компьютер»)",
         [](ParsedBotOptions& p, const QString&, const QString& v) {
             p.options.nick = v;
             return QString();
         }},
        {QLatin1String("--level"), 0, u"easy|medium|hard", u"сила игры (по умолчанию medium)",
         [](ParsedBotOptions& p, const QString&, const QString& v) {
             if (const std::optional<BotLevel> level = LevelNamed(v)) {
                 p.options.level = *level;
                 return QString();
             }
             return QStringLiteral("--level: нужно easy, medium или hard, а не «%1»").arg(v);
         }},
        {QLatin1String("--think"), 0, u"МС", u"пауза перед каждым ходом, мс (по умолчанию 600)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             // 0 is allowed: BotMatch then moves at once, using neither its timer nor the queue.
             return Number(p.options.thinkMs, name, v, 0, 600000, u"нужно число миллисекунд от 0 до 600000");
         }},
        {QLatin1String("--games"), 0, u"N", u"закончить матч после N партий",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             // The upper limit is the largest qint32, the type in which BotGame counts games.
             // BotMatch compares this number with the completed games, not with the one in
             // progress.
             return Number(p.options.games, name, v, 1, 2147483647, u"нужно целое число партий от 1");
         }},
        {QLatin1String("--once"), 0, nullptr, u"без адреса: сыграть один матч и выйти",
         [](ParsedBotOptions& p, const QString&, const QString&) {
             p.options.once = true;
             return QString();
         }},
        {QLatin1String("--no-meetings"), 0, nullptr, u"без адреса: не сводить друзей по коду",
         [](ParsedBotOptions& p, const QString&, const QString&) {
             p.options.meetings = false;
             return QString();
         }},
        {QLatin1String("--no-announce"), 0, nullptr, u"без адреса: не объявлять себя в локальной сети",
         [](ParsedBotOptions& p, const QString&, const QString&) {
             p.options.announce = false;
             return QString();
         }},
        {QLatin1String("--open-router"), 0, nullptr,
         u"без адреса: просить домашний роутер пропускать гостей из интернета",
         [](ParsedBotOptions& p, const QString&, const QString&) {
             p.options.openRouter = true;
             return QString();
         }},
        {QLatin1String("--window"), 0, nullptr, u"сыграть с окном Вихтоля на этом компьютере (откроет его, если нужно)",
         [](ParsedBotOptions& p, const QString&, const QString&) {
             p.options.window = true;
             return QString();
         }},
        {QLatin1String("--seed"), 0, u"N", u"одинаковые партии при одинаковом N",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             // Read into a local first, so that a refused value leaves options.seed untouched. The
             // upper limit is the largest quint32.
             quint32 seed = 0;
             QString why = Number(seed, name, v, 0, 4294967295LL, u"нужно целое число от 0 до 4294967295");
             if (why.isEmpty())
                 p.options.seed = seed;
             return why;
         }},
        {QLatin1String("--greet"), 0, u"ТЕКСТ", u"приветствие в чат в начале матча",
         [](ParsedBotOptions& p, const QString&, const QString& v) {
             p.options.greet = v;
             return QString();
         }},
        {QLatin1String("--intro-timeout"), 0, u"С", u"без адреса: закрыть соединение без «inf» через С секунд (30)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.introTimeoutS, name, v, 1, 86400, u"нужно число секунд от 1 до 86400");
         }},
        {QLatin1String("--idle-timeout"), 0, u"С", u"без адреса: закончить матч, если соперник молчит С секунд (1800)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.idleTimeoutS, name, v, 1, 864000, u"нужно число секунд от 1 до 864000");
         }},
        {QLatin1String("--stall-timeout"), 0, u"С",
         u"без адреса: закрыть соединение, если соперник не читает ответы С секунд (60)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.stallTimeoutS, name, v, 1, 86400, u"нужно число секунд от 1 до 86400");
         }},
        {QLatin1String("--max-waiting"), 0, u"N", u"без адреса: сколько соединений может ждать «inf» сразу (256)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.maxWaiting, name, v, 1, 1000000, u"нужно целое число от 1 до 1000000");
         }},
        {QLatin1String("--workers"), 0, u"N",
         u"без адреса: сколько процессов принимают соперников (1; 0 - по одному на ядро)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.workers, name, v, 0, 1024, u"нужно целое число от 0 до 1024");
         }},
        {QLatin1String("--proxy-from"), 0, u"АДРЕСА",
         u"без адреса: балансировщики (адреса или подсети через запятую), чьи соединения начинаются заголовком PROXY",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Subnets(p.options.proxyFrom, name, v);
         }},
        {QLatin1String("--source-block4"), 0, u"N",
         u"без адреса: один источник - блок IPv4 из N старших бит (32: адрес)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.sourceBits4, name, v, 1, 32, u"нужно число бит от 1 до 32");
         }},
        {QLatin1String("--source-block6"), 0, u"N", u"без адреса: один источник - блок IPv6 из N старших бит (64)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.sourceBits6, name, v, 1, 128, u"нужно число бит от 1 до 128");
         }},
        {QLatin1String("--penalty"), 0, u"С",
         u"без адреса: не пускать источник, чье соединение закрыто за плохое поведение, С секунд, потом вдвое дольше "
         u"(10; 0 - не наказывать)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.penaltyS, name, v, 0, 86400, u"нужно число секунд от 0 до 86400");
         }},
        {QLatin1String("--penalty-max"), 0, u"С", u"без адреса: дольше С секунд не наказывать (600)",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Number(p.options.penaltyMaxS, name, v, 1, 86400, u"нужно число секунд от 1 до 86400");
         }},
        {QLatin1String("--metrics"), 0, u"АДРЕС:ПОРТ",
         u"без адреса: отдавать показатели хозяина для Prometheus (GET /metrics) по этому адресу",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             // The last colon separates the port, since an IPv6 address has colons of its own. In
             // "[::1]:9210" the host part is "[::1]", which loses its brackets to become "::1",
             // and the port is 9210.
             const qsizetype colon = v.lastIndexOf(u':');
             QString host = v.left(colon);
             if (host.startsWith(u'[') && host.endsWith(u']'))
                 host = host.mid(1, host.size() - 2);
             const QHostAddress address(host);
             bool ok = false;
             const int port = v.mid(colon + 1).toInt(&ok);
             // The pieces above are cut before anything is checked; this condition judges them
             // all. A colon position of -1 (none) or 0 (no host) is refused, and so is a host name
             // such as "localhost", because QHostAddress reads only numeric addresses.
             if (colon <= 0 || address.isNull() || !ok || port < 1 || port > 65535)
                 return QStringLiteral("%1: нужны адрес и порт, например 127.0.0.1:9210, а не «%2»").arg(name, v);
             p.options.metrics = qMakePair(address, port);
             return QString();
         }},
        {QLatin1String("--penalty-exempt"), 0, u"АДРЕСА",
         u"без адреса: адреса или подсети через запятую, которые никогда не наказываются",
         [](ParsedBotOptions& p, const QString& name, const QString& v) {
             return Subnets(p.options.penaltyExempt, name, v);
         }},
        {QLatin1String("--help"), 'h', nullptr, u"эта справка",
         [](ParsedBotOptions& p, const QString&, const QString&) {
             // Only noted here, and parsing goes on: "--help --foo" returns with both help and an
             // error set.
             p.help = true;
             return QString();
         }},
        {QLatin1String("--version"), 'v', nullptr, u"версия программы",
         [](ParsedBotOptions& p, const QString&, const QString&) {
             p.version = true;
             return QString();
         }},
    };
    return table;
}

// Names match whole and in the same case, so "--por" finds nothing. A short name is exactly a dash
// and its letter: "-h" is found, "-hv" is not. Null when no row matches.
const OptionSpec* Find(const QString& name)
{
    for (const OptionSpec& o : Options()) {
        if (name == o.name
            || (o.shortName && name.size() == 2 && name[0] == u'-' && name[1] == QLatin1Char(o.shortName)))
            return &o;
    }
    return nullptr;
}

}  // namespace

QString BotVersion()
{
    // The macro has to expand to a string literal, because QStringLiteral takes nothing else.
    return QStringLiteral(VIHTOL_VERSION);
}

QString BotUsage()
{
    // Two passes: the first builds the left column and finds its widest entry, the second pads
    // each entry to that width plus two. The widest is "--level easy|medium|hard", 28 characters
    // with its indent of four, so every entry is padded to 30. Row i of forms belongs to row i of
    // the table, so the first loop must not skip any.
    QStringList forms;
    qsizetype width = 0;
    for (const OptionSpec& o : Options()) {
        QString form = o.shortName ? QStringLiteral("-%1, ").arg(QLatin1Char(o.shortName)) : QStringLiteral("    ");
        form += o.name;
        if (o.value)
            form += u' ' + QString::fromUtf16(o.value);
        width = qMax(width, form.size());
        forms.append(form);
    }
    QString usage = QStringLiteral("Использование: vihtol-bot [АДРЕС] [ПАРАМЕТРЫ]\n"
                                   "Компьютерный соперник для Вихтоля: играет в крестики-нолики по сети.\n"
                                   "\n"
                                   "С адресом (имя или IP) подключается как гость к игре, которая ждет там.\n"
                                   "Без адреса ждет соперников на порту и играет с каждым, сколько бы их ни пришло.\n"
                                   "\n"
                                   "Параметры:\n");
    for (qsizetype i = 0; i < forms.size(); ++i)
        usage +=
            QStringLiteral("  ") + forms[i].leftJustified(width + 2) + QString::fromUtf16(Options()[i].help) + u'\n';
    usage += QStringLiteral("\n"
                            "Код выхода: 0 - матч окончен или программа остановлена, 1 - ошибка сети или отказ,\n"
                            "2 - неверные параметры.\n");
    return usage;
}

ParsedBotOptions ParseBotOptions(const QStringList& arguments)
{
    ParsedBotOptions parsed;
    // Returns a copy of what was parsed so far along with the error, so the options taken before
    // the bad argument are still in it.
    auto fail = [&](const QString& why) {
        parsed.error = why;
        return parsed;
    };
    bool hostGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        // Whatever does not start with a dash is the address, and so is a lone "-".
        if (!name.startsWith(u'-') || name.size() == 1) {
            if (hostGiven)
                return fail(QStringLiteral("лишний адрес %1: адрес может быть только один").arg(name));
            if (name.trimmed().isEmpty())
                return fail(QStringLiteral("пустой адрес"));
            parsed.options.dialAddress = name;
            hostGiven = true;
            continue;
        }
        if (name.startsWith(QStringLiteral("--"))) {
            // Cut at the first "=", so "--greet=a=b" gives the value "a=b". The optional keeps
            // "--port=" apart from "--port": the first has a value, which Number then refuses,
            // while the second takes the next argument. Short names are not split.
            if (const qsizetype eq = name.indexOf(u'='); eq > 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
            }
        }
        const OptionSpec* option = Find(name);
        if (!option)
            return fail(QStringLiteral("неизвестный параметр %1").arg(name));
        if (!option->value && value)
            return fail(QStringLiteral("%1 не принимает значения").arg(name));
        if (option->value && !value) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("%1: не хватает значения").arg(name));
            // The next argument is taken whatever it looks like, so a value may begin with a dash:
            // "--nick -x" gives the nick "-x". The loop then goes on after it.
            value = arguments[++i];
        }
        // A flag gets an empty value, which its apply ignores.
        if (const QString why = option->apply(parsed, name, value.value_or(QString())); !why.isEmpty())
            return fail(why);
    }
    // Tested only now, because "--once" may stand before or after the address.
    if (parsed.options.once && hostGiven)
        return fail(QStringLiteral("--once только для режима без адреса: гость и так играет один матч"));
    if (parsed.options.openRouter && (hostGiven || parsed.options.window))
        return fail(QStringLiteral("--open-router только для режима без адреса: роутер пропускает гостей к хозяину"));
    if (parsed.options.window && (hostGiven || parsed.options.once))
        return fail(QStringLiteral("--window сам находит окно на этом компьютере: без адреса и без --once"));
    // Set after the checks, which go by hostGiven, so this address is not mistaken for one that
    // the user typed.
    if (parsed.options.window)
        parsed.options.dialAddress = QStringLiteral("127.0.0.1");
    return parsed;
}
