#pragma once
#include "tests/ResidentMemory.h"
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
        QDir(config.path()).mkpath("run");
        QFile::setPermissions(config.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", config.filePath("run"));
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
        return process.waitForStarted(10000) && QTest::qWaitFor([] { return Listening(); }, 30000);
    }

    // Whether something listens on the port, read from the kernel's tables so that looking
    // neither knocks nor takes the port for a moment.
    static bool Listening()
    {
        const QByteArray port = QByteArray::number(kPort, 16).toUpper().rightJustified(4, '0');
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile f(table);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() > 3 && fields[1].endsWith(":" + port) && fields[3] == "0A")
                    return true;
            }
        }
        return false;
    }

    bool Terminate(int signal = SIGTERM)
    {
        ::kill(pid_t(process.processId()), signal);
        return process.waitForFinished(10000);
    }

    bool EndedCleanly() const { return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0; }

    // Resident memory in kilobytes.
    qint64 ResidentKb() const { return ::ResidentKb(QString::number(process.processId())); }

    QTemporaryDir config;
    QProcess process;
};
