#include "BenchSupport.h"

#include <QFile>
#include <QTcpServer>
#include <algorithm>

double Median(std::vector<double> values)
{
    return Percentile(std::move(values), 50);
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size() - 1) + 0.5));
    return values[at];
}

qint64 ResidentKb(const QString& pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString SampleText(int i)
{
    static const QString words[] = {QStringLiteral("Привет, удачи в игре!"), QStringLiteral("Ход противника..."),
                                    QStringLiteral("Вы выйграли у Петя..."), QStringLiteral("Ещё партию?")};
    return words[i % 4] + u' ' + QString::number(i);
}

int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
