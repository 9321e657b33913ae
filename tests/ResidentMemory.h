#pragma once
#include <QFile>
#include <QString>

// A number of a process's status in /proc ("VmRSS:" and "VmHWM:" in kilobytes, or
// "voluntary_ctxt_switches:"; "PID/task/TID" for one thread's); -1 where it cannot be read.
inline qint64 StatusField(const QString& pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resident memory of a process in kilobytes; -1 where it cannot be read.
inline qint64 ResidentKb(const QString& pid = QStringLiteral("self"))
{
    return StatusField(pid, "VmRSS:");
}
