// Each row measures the program side by side, in the same run, with the bare Qt path that is
// its physical limit here, and prints the ratio.
#include "BenchSupport.h"
#include "LoadGenerator.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    // The host rows hold ten thousand connections of their own.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // The host rows' load alone, against a host already listening on PORT: for profiling it.
    if (argc == 5 && QByteArray(argv[1]) == "--load") {
        LoadOptions o;
        o.port = QByteArray(argv[2]).toInt();
        o.matches = QByteArray(argv[3]).toInt();
        o.seconds = QByteArray(argv[4]).toDouble();
        const LoadResult r = RunLoad(o);
        std::printf("%d joined, %.0f moves/s, median %.0f us, p99 %.0f us\n", r.joined, r.movesPerSecond,
                    Median(r.replyMicros), Percentile(r.replyMicros, 99));
        return 0;
    }
    if (argc == 5 && QByteArray(argv[1]) == "--load-paced")
        return [&] {
            QCoreApplication app(argc, argv);
            return PacedLoadChild(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(),
                                  QString::fromLatin1(argv[4]));
        }();
    if (argc == 5 && QByteArray(argv[1]) == "--waiting")
        return WaitingChild(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(), QString::fromLatin1(argv[4]));
    if (argc == 3 && QByteArray(argv[1]) == "--block-fill")
        return [&] {
            QCoreApplication app(argc, argv);
            return BlockFillChild(QByteArray(argv[2]).toInt());
        }();
    if (argc == 3 && QByteArray(argv[1]) == "--memory")
        return [&] {
            QApplication app(argc, argv);
            return MemoryChild(QString::fromLatin1(argv[2]));
        }();

    QApplication app(argc, argv);
    QTextStream out(stdout);
    out << QStringLiteral("%1  %2  %3  %4\n").arg("row", -34).arg("ratio", 7).arg("goal", -22).arg("figures");
    out.flush();

    std::vector<BenchRow> rows;
    auto print = [&](const BenchRow& r) {
        rows.push_back(r);
        out << QStringLiteral("%1  %2  %3  %4\n")
                   .arg(r.name, -34)
                   .arg(QString::number(r.ratio, 'f', 2) + u'x', 7)
                   .arg((r.skipped   ? QStringLiteral("skipped ")
                             : r.met ? QStringLiteral("met ")
                                     : QStringLiteral("MISSED "))
                            + r.goal,
                        -22)
                   .arg(r.figures);
        out.flush();
    };
    // A row's name as the argument runs that row alone (for profiling it).
    const QString only = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto wanted = [&](const char* row) { return only.isEmpty() || only == QLatin1String(row); };
    if (wanted("log"))
        for (const BenchRow& r : LogAppendRows())
            print(r);
    if (wanted("chat"))
        for (const BenchRow& r : ChatFloodRows())
            print(r);
    if (wanted("bot")) {
        print(ProcessRoundTripRow());
        print(HardChoiceRow());
    }
    if (wanted("host"))
        for (const BenchRow& r : BotHostRows())
            print(r);
    if (wanted("throughput"))
        for (const BenchRow& r : ThroughputOnlyRows())
            print(r);
    if (wanted("host") || wanted("think"))
        for (const BenchRow& r : ThinkRows())
            print(r);
    if (wanted("host") || wanted("limits"))
        for (const BenchRow& r : HostLimitsRows())
            print(r);
    if (wanted("host") || wanted("attack"))
        print(MixedAttackRow());
    if (wanted("host") || wanted("waiting"))
        for (const BenchRow& r : WaitingRows())
            print(r);
    if (wanted("host") || wanted("meeting") || wanted("relay"))
        print(MeetingCostRow());
    if (wanted("host") || wanted("meeting") || wanted("delay"))
        print(MeetingDelayRow());
    if (wanted("startup")) {
        print(StartupRow());
        print(StartupWithLeaveRow());
    }
    if (wanted("leave"))
        print(LeaveGapRow());
    if (wanted("memory"))
        print(MemoryRow(QCoreApplication::applicationFilePath()));

    int met = 0, ran = 0;
    QStringList missed, skipped;
    for (const BenchRow& r : rows) {
        if (r.skipped) {
            skipped << r.name;
            continue;
        }
        ++ran;
        met += r.met ? 1 : 0;
        if (!r.met)
            missed << r.name;
    }
    // A skipped row is never counted as met: it is named apart.
    out << QStringLiteral("goals met: %1 of %2 rows that ran%3%4\n")
               .arg(met)
               .arg(ran)
               .arg(missed.isEmpty() ? QString() : QStringLiteral("; missed: ") + missed.join(QStringLiteral(", ")))
               .arg(skipped.isEmpty() ? QString() : QStringLiteral("; skipped: ") + skipped.join(QStringLiteral(", ")));
    return 0;
}
