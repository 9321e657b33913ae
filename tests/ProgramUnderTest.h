#pragma once
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

// The real vihtol executable, headless, with a settings folder of its own, on port 2100.
class ProgramUnderTest {
public:
    static constexpr quint16 kPort = 2100;

    ProgramUnderTest()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~ProgramUnderTest()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString SettingsFile() const { return config.filePath("vihtol/vihtol.ini"); }

    bool Start()
    {
        process.start(VIHTOL_BINARY, QStringList());
        return process.waitForStarted(5000) && QTest::qWaitFor([] { return Listening(); }, 10000);
    }

    // Whether something holds the port: a listener of our own cannot take it then.
    static bool Listening()
    {
        QTcpServer probe;
        return !probe.listen(QHostAddress::Any, kPort);
    }

    bool Terminate(int signal = SIGTERM)
    {
        ::kill(pid_t(process.processId()), signal);
        return process.waitForFinished(10000);
    }

    bool EndedCleanly() const
    {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Resident memory in kilobytes.
    qint64 ResidentKb() const
    {
        QFile status(QString("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    QTemporaryDir config;
    QProcess process;
};
