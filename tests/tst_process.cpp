// The real executable, driven from outside as the system and the network drive it.
#include "ProgramUnderTest.h"

#include <QSettings>
#include <csignal>

class tst_process : public QObject {
    Q_OBJECT
private slots:
    // A log-off or shut-down (SIGTERM) runs the same shut-down as the close box: both settings saved.
    void sigtermSavesSettings()
    {
        ProgramUnderTest program;
        QVERIFY(!QFile::exists(program.SettingsFile()));
        QVERIFY(program.Start());
        QVERIFY(program.Terminate(SIGTERM));
        QVERIFY(program.EndedCleanly());
        QSettings saved(program.SettingsFile(), QSettings::IniFormat);
        QCOMPARE(saved.value("Main/Nick").toString(), QString("Некто"));
        QCOMPARE(saved.value("Main/IP").toString(), QString("127.0.0.1"));
    }
};

QTEST_GUILESS_MAIN(tst_process)
#include "tst_process.moc"
