#include "BenchSupport.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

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

QString SampleText(int i)
{
    static const QString words[] = {QStringLiteral("Привет, удачи в игре!"), QStringLiteral("Ход противника..."),
                                    QStringLiteral("Вы выйграли у Петя..."), QStringLiteral("Ещё партию?")};
    return words[i % 4] + u' ' + QString::number(i);
}

void ShowBareLog(QPlainTextEdit& edit)
{
    edit.setReadOnly(true);
    edit.resize(241, 153);
    edit.show();
    QApplication::processEvents();
}

QString BareEntry(QTime at, int i)
{
    return QStringLiteral("\n ") + at.toString(QStringLiteral("hh:mm")) + u' ' + SampleText(i);
}

int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int Cores()
{
    return QThread::idealThreadCount();
}

QString CoreList(int first, int count)
{
    return count == 1 ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(first + count - 1);
}

std::vector<int> CoreRange(int first, int count)
{
    std::vector<int> cores;
    for (int i = 0; i < count; ++i)
        cores.push_back(first + i);
    return cores;
}

void PinThisThread(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

int PortBelowLocalRange(int first)
{
    // Bound without SO_REUSEADDR, so that a port some closing connection of an earlier row
    // still holds is passed over too: the program listening next may not take such a port.
    for (int p = first; p < first + 100; ++p) {
        // Both families at once where the machine has IPv6, as a host listening on any takes.
        int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a6{};
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_any;
        a6.sin6_port = htons(quint16(p));
        sockaddr_in a4{};
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_ANY);
        a4.sin_port = htons(quint16(p));
        bool free = false;
        if (fd >= 0) {
            free = ::bind(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0;
        } else if ((fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0) {
            free = ::bind(fd, reinterpret_cast<sockaddr*>(&a4), sizeof a4) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        if (free)
            return p;
    }
    return 0;
}

std::vector<BenchRow> SizedRows(const QString& what, const QString& unit, Better better, double goal,
                                const std::function<SizedFigures(int)>& measure)
{
    const bool lower = better == Better::Lower;
    const QString bound = (lower ? QStringLiteral("<=") : QStringLiteral(">=")) + QString::number(goal) + u'x';
    std::vector<BenchRow> rows;
    SizedFigures first;
    for (int n : {25000, 50000, 100000}) {
        const SizedFigures f = measure(n);
        if (first.ours == 0)
            first = f;
        const bool last = n == 100000;
        // The program's growth beyond the bare path's, measured beside it: a slow spell of the
        // machine, or the widget's own growth, weighs on both alike.
        const double growth = (f.ours / first.ours) / (f.bare / first.bare);
        const bool flat = !last || (lower ? growth <= 1.3 : growth >= 1 / 1.3);
        BenchRow r;
        r.name = QStringLiteral("%1, N=%2").arg(what).arg(n);
        r.ratio = f.ours / f.bare;
        r.goal = last ? bound + QStringLiteral(", flat") : bound;
        r.met = (lower ? r.ratio <= goal : r.ratio >= goal) && flat;
        const int decimals = f.bare < 100 ? 2 : 0;
        r.figures = QStringLiteral("%1 %2 vs bare %3 %2%4")
                        .arg(f.ours, 0, 'f', decimals)
                        .arg(unit)
                        .arg(f.bare, 0, 'f', decimals)
                        .arg(last ? QStringLiteral("; %1x the figure at 25000, %2x beyond the bare path's growth")
                                        .arg(f.ours / first.ours, 0, 'f', 2)
                                        .arg(growth, 0, 'f', 2)
                                  : QString());
        rows.push_back(r);
    }
    return rows;
}

BenchRow SkippedRow(const QString& name, const QString& goal, const QString& why)
{
    BenchRow r;
    r.name = name;
    r.goal = goal;
    r.figures = QStringLiteral("skipped: ") + why;
    r.skipped = true;
    return r;
}
