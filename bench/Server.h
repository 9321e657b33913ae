#pragma once
#include "tests/ResidentMemory.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <unistd.h>

// A program under test, pinned by taskset to `cores`, listening on `port`.
struct Server {
    QProcess process;
    Server(const QString& program, const QStringList& arguments, int port, const QString& cores = QString())
    {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (cores.isEmpty())
            process.start(program, arguments);
        else
            process.start(QStringLiteral("taskset"), QStringList{"-c", cores, program} + arguments);
        for (int i = 0; i < 500; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (probe.waitForConnected(100))
                return;
            QThread::msleep(10);
        }
    }
    ~Server()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(5000);
    }
    // The process and its workers.
    QList<qint64> Tree() const
    {
        QList<qint64> pids{process.processId()};
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : children.readAll().split(' '))
                if (!pid.trimmed().isEmpty())
                    pids << pid.trimmed().toLongLong();
        return pids;
    }
    // The processor time the host has spent in its own code, in seconds, workers included;
    // `withKernel`: and in the kernel on its behalf.
    double UserSeconds(bool withKernel = false) const
    {
        double ticks = 0;
        for (qint64 pid : Tree()) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // Past the name, which may hold spaces: utime is the 14th field.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            ticks += fields.value(11).toDouble() + (withKernel ? fields.value(12).toDouble() : 0);
        }
        return ticks / double(sysconf(_SC_CLK_TCK));
    }
    // The most it was resident, in megabytes, workers included.
    double PeakMb() const
    {
        double mb = 0;
        for (qint64 pid : Tree())
            mb += qMax<qint64>(0, StatusField(QString::number(pid), "VmHWM:")) / 1024.0;
        return mb;
    }
};
