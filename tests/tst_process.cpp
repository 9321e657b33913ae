// The real executable, driven from outside as the system and the network drive it: hostile and
// broken peers, signals, a damaged settings file and a taken port.
#include "ProgramUnderTest.h"
#include "WireMessage.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTcpSocket>
#include <csignal>

namespace {

// A client of the program's port. The program listens again only once it has handled the
// previous connection's end, so a refused attempt is tried again for a while.
std::unique_ptr<QTcpSocket> Knock(int withinMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < withinMs) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, ProgramUnderTest::kPort);
        if (s->waitForConnected(2000))
            return s;
        QTest::qWait(5);
    }
    return nullptr;
}

// Reads until the program closes the connection; what it sent meanwhile is returned.
bool WaitForClose(QTcpSocket& s, QByteArray* received = nullptr, int withinMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < withinMs) {
        s.waitForReadyRead(100);
        const QByteArray got = s.readAll();
        if (received)
            *received += got;
    }
    if (received)
        *received += s.readAll();
    return s.state() != QAbstractSocket::ConnectedState;
}

// Writes everything, or as much as the program takes before it closes the connection.
void WriteAll(QTcpSocket& s, const QByteArray& bytes, qsizetype chunk = 64 * 1024)
{
    for (qsizetype at = 0; at < bytes.size() && s.state() == QAbstractSocket::ConnectedState; at += chunk) {
        s.write(bytes.mid(at, chunk));
        while (s.bytesToWrite() > 0 && s.state() == QAbstractSocket::ConnectedState)
            s.waitForBytesWritten(1000);
    }
}

bool Close(QTcpSocket& s)
{
    s.disconnectFromHost();
    return s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(5000);
}

void WriteSettings(const QString& file, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QPair<QString, QString> SavedSettings(const QString& file)
{
    QSettings saved(file, QSettings::IniFormat);
    return {saved.value("Main/Nick").toString(), saved.value("Main/IP").toString()};
}

#ifdef VIHTOL_SANITIZED
constexpr bool kMeasureMemory = false;  // the sanitizer keeps freed memory in quarantine
#else
constexpr bool kMeasureMemory = true;
#endif

}  // namespace

class tst_process : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(!ProgramUnderTest::Listening(), "port 2100 must be free for these tests"); }

    // A log-off or shut-down (SIGTERM) runs the same shut-down as the close box: both settings saved.
    void sigtermSavesSettings()
    {
        ProgramUnderTest program;
        QVERIFY(!QFile::exists(program.SettingsFile()));
        QVERIFY(program.Start());
        QVERIFY(program.Terminate(SIGTERM));
        QVERIFY(program.EndedCleanly());
        QCOMPARE(SavedSettings(program.SettingsFile()), qMakePair(QString("Некто"), QString("127.0.0.1")));
    }

    void hupAndIntCloseTheWindowToo()
    {
        for (int signal : {SIGHUP, SIGINT}) {
            ProgramUnderTest program;
            QVERIFY(program.Start());
            QVERIFY(program.Terminate(signal));
            QVERIFY(program.EndedCleanly());
            QVERIFY(QFile::exists(program.SettingsFile()));
        }
    }

    // Connections opened and closed in a row, some after an introduction (the accept prompt then
    // stays open, unanswered), some after half a message: alive and listening after each.
    void thousandConnections()
    {
        ProgramUnderTest program;
        QVERIFY(program.Start());
        qint64 rssAt100 = 0;
        for (int i = 0; i < 1000; ++i) {
            auto s = Knock();
            QVERIFY2(s, qPrintable(QString("connection %1 was not accepted").arg(i)));
            switch (i % 4) {
            case 1:
                s->write(Wire(u"infГость"));
                break;
            case 2:
                s->write("txtпол");
                break;
            case 3:
                s->write(Wire(u"in3Ник") + "HO");
                break;
            default:
                break;
            }
            s->flush();
            QVERIFY(Close(*s));
            if (i == 100)
                rssAt100 = program.ResidentKb();
        }
        QVERIFY(Knock() != nullptr);
        QCOMPARE(program.process.state(), QProcess::Running);
        if (kMeasureMemory) {
            // The log keeps two short entries a connection; nothing else may stay behind.
            const qint64 growth = program.ResidentKb() - rssAt100;
            qInfo("resident memory grew by %lld KB over 900 connections", growth);
            QVERIFY2(growth < 900 * 3, qPrintable(QString("grew by %1 KB").arg(growth)));
        }
        QVERIFY(program.Terminate());
        QVERIFY(program.EndedCleanly());
    }

    void randomBytes()
    {
        ProgramUnderTest program;
        QVERIFY(program.Start());
        QRandomGenerator rng(20261222);
        QByteArray noise(20 * 1024 * 1024, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        auto s = Knock();
        QVERIFY(s);
        WriteAll(*s, noise);  // a "cls" among the noise may end the match early
        Close(*s);
        QVERIFY(Knock() != nullptr);
        QCOMPARE(program.process.state(), QProcess::Running);
        QVERIFY(program.Terminate());
        QVERIFY(program.EndedCleanly());
    }

    void longUnterminatedMessage()
    {
        ProgramUnderTest program;
        QVERIFY(program.Start());
        {
            auto warmUp = Knock();  // the first match of a run sets up what every later one reuses
            QVERIFY(warmUp);
            WriteAll(*warmUp, Wire("txt\xEF\xF0\xE8\xE2\xE5\xF2") + Wire("cls"));
            QVERIFY(WaitForClose(*warmUp));
        }
        QVERIFY(Knock() != nullptr);
        const qint64 before = program.ResidentKb();
        auto s = Knock();
        QVERIFY(s);
        WriteAll(*s, "txt" + QByteArray(10 * 1024 * 1024, 'z'));
        WriteAll(*s, Wire("") + Wire("cls"));
        QVERIFY(WaitForClose(*s));  // the long message was dropped, "cls" still ended the match
        auto next = Knock();
        QVERIFY(next);
        if (kMeasureMemory) {
            const qint64 growth = program.ResidentKb() - before;
            qInfo("resident memory after the 10 MB message: %lld KB above the start", growth);
            QVERIFY2(growth < 2 * 1024, qPrintable(QString("grew by %1 KB").arg(growth)));
        }
        QVERIFY(program.Terminate());
        QVERIFY(program.EndedCleanly());
    }

    // Every line before "cls" is handled, and the program never stops answering.
    void chatFlood()
    {
        ProgramUnderTest program;
        QVERIFY(program.Start());
        auto s = Knock();
        QVERIFY(s);
        QByteArray flood;
        for (int i = 0; i < 100000; ++i)
            flood += Wire("txt\xD1\xF2\xF0\xEE\xEA\xE0 " + QByteArray::number(i));
        WriteAll(*s, flood + Wire("cls"));
        QVERIFY(WaitForClose(*s, nullptr, 120000));
        QVERIFY(program.Terminate());
        QVERIFY(program.EndedCleanly());
    }

    // While one connection is open, nothing else is accepted; the first can still end the match.
    void silentConnectionHoldsTheSocket()
    {
        ProgramUnderTest program;
        QVERIFY(program.Start());
        auto first = Knock();
        QVERIFY(first);
        // A knock that comes before the program took the first one over may reach the kernel's
        // queue; either way it is not accepted: refused, or closed at once.
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, ProgramUnderTest::kPort);
        if (second.waitForConnected(3000)) {
            second.write(Wire(u"in3Третий"));
            QVERIFY(WaitForClose(second, nullptr, 5000));
        }
        QTcpSocket third;  // by now the first connection is surely the program's
        third.connectToHost(QHostAddress::LocalHost, ProgramUnderTest::kPort);
        QVERIFY(!third.waitForConnected(3000));
        QCOMPARE(third.error(), QAbstractSocket::ConnectionRefusedError);
        first->write(Wire("cls"));
        QVERIFY(WaitForClose(*first));
        QVERIFY(Knock() != nullptr);
        QVERIFY(program.Terminate());
    }

    // SIGTERM during a match: the peer sees the close, the settings are saved.
    void sigtermDuringAMatch()
    {
        ProgramUnderTest program;
        QVERIFY(program.Start());
        auto s = Knock();
        QVERIFY(s);
        s->write(Wire("in2\xCF\xE5\xF2\xFF"));  // the match agreed, as a host's answer says
        s->flush();
        QTest::qWait(200);  // nothing on the wire tells when it was handled
        QVERIFY(program.Terminate());
        QVERIFY(WaitForClose(*s));
        QVERIFY(program.EndedCleanly());
        QCOMPARE(SavedSettings(program.SettingsFile()), qMakePair(QString("Некто"), QString("127.0.0.1")));
    }

    // After SIGTERM the window has gone while the last connection still flushes: a challenger
    // in those seconds is not taken in, no box opens, and the process ends within the bound.
    void nothingTakenInAfterTheWindowHasGone()
    {
        ProgramUnderTest program;
        QVERIFY(program.Start());
        auto silent = Knock();  // stays connected and silent: the flush waits for its close
        QVERIFY(silent);
        QTest::qWait(200);  // nothing on the wire tells when it was accepted
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(program.process.processId()), SIGTERM);
        std::vector<std::unique_ptr<QTcpSocket>> challengers;
        while (program.process.state() == QProcess::Running && t.elapsed() < 10000) {
            auto c = std::make_unique<QTcpSocket>();
            c->connectToHost(QHostAddress::LocalHost, ProgramUnderTest::kPort);
            if (c->waitForConnected(200)) {
                c->write(Wire("inf\xCF\xE5\xF2\xFF"));
                c->flush();
                challengers.push_back(std::move(c));
            }
            program.process.waitForFinished(50);
        }
        QVERIFY2(program.process.state() == QProcess::NotRunning, "still running 10 s after SIGTERM");
        // The silent connection is given three seconds to take what was queued, and no more.
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(program.EndedCleanly());
    }

    // SIGTERM while a modal box is open: the accept prompt, the refusal notice. The box returns
    // as the loop ends; that is not an answer, and the program exits cleanly.
    void sigtermUnderAnOpenBox_data()
    {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("answered");
        QTest::newRow("accept prompt") << Wire("inf\xCF\xE5\xF2\xFF") << QByteArray();
        QTest::newRow("refusal notice") << Wire("noc\xCF\xE5\xF2\xFF") << Wire("cls");
    }
    void sigtermUnderAnOpenBox()
    {
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, answered);
        ProgramUnderTest program;
        WriteSettings(program.SettingsFile(), "[Main]\nNick=Тест\nIP=192.0.2.1\n");
        QVERIFY(program.Start());
        auto s = Knock();
        QVERIFY(s);
        s->write(opening);
        s->flush();
        QByteArray received;
        if (!answered.isEmpty()) {
            QTRY_VERIFY((received += s->readAll()).contains(answered));
        } else {
            QTest::qWait(300);  // the prompt shows nothing on the wire
        }
        QVERIFY(program.Terminate());
        QVERIFY(WaitForClose(*s, &received));
        QVERIFY(!received.contains("noc"));  // quitting is no answer
        QVERIFY(!received.contains("in2"));
        QVERIFY(program.EndedCleanly());
        QCOMPARE(SavedSettings(program.SettingsFile()), qMakePair(QString("Тест"), QString("192.0.2.1")));
    }

    // kill -9 leaves the settings of the last clean exit, and they are read at the next start.
    void killNineKeepsTheLastSettings()
    {
        ProgramUnderTest program;
        WriteSettings(program.SettingsFile(), "[Main]\nNick=Тест\nIP=\n");
        QVERIFY(program.Start());
        QVERIFY(program.Terminate(SIGKILL));
        QCOMPARE(program.process.exitStatus(), QProcess::CrashExit);
        QVERIFY(program.Start());
        QVERIFY(program.Terminate());
        QVERIFY(program.EndedCleanly());
        // Had the read failed, the defaults would have been written back.
        QCOMPARE(SavedSettings(program.SettingsFile()), qMakePair(QString("Тест"), QString()));
    }

    void garbageSettingsFile()
    {
        ProgramUnderTest program;
        QByteArray garbage(4096, Qt::Uninitialized);
        QRandomGenerator rng(7);
        for (char& c : garbage)
            c = char(rng.bounded(256));
        WriteSettings(program.SettingsFile(), "[Main\n\x01\x02=\xff[[[" + garbage);
        QVERIFY(program.Start());
        QVERIFY(program.Terminate());
        QVERIFY(program.EndedCleanly());
        QSettings saved(program.SettingsFile(), QSettings::IniFormat);
        QCOMPARE(saved.status(), QSettings::NoError);
        QCOMPARE(SavedSettings(program.SettingsFile()), qMakePair(QString("Некто"), QString("127.0.0.1")));
    }

    // Another program holds the port: the window still comes up, idle, and ends cleanly.
    void portAlreadyTaken()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, ProgramUnderTest::kPort));
        ProgramUnderTest program;
        program.process.start(VIHTOL_BINARY, QStringList());
        QVERIFY(program.process.waitForStarted(5000));
        QVERIFY(!program.process.waitForFinished(1500));  // still running
        QVERIFY(!other.hasPendingConnections());
        QVERIFY(program.Terminate());
        QVERIFY(program.EndedCleanly());
        QVERIFY(QFile::exists(program.SettingsFile()));
    }
};

QTEST_GUILESS_MAIN(tst_process)
#include "tst_process.moc"
