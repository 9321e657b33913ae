// The menu's «Играть с компьютером»: vihtol-bot --window finds the window on this machine by
// its name on the session bus, or starts one; a desktop notification where it cannot play. Run
// in a session bus of its own (dbus-run-session), on the game's own port.
#include "BotProcess.h"
#include "TestSupport.h"
#include "WindowPlays.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTcpServer>
#include <QtTest>
#include <csignal>

namespace {

// A stand-in for the desktop's notification service: it keeps every body it is sent.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList bodies;

public slots:
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString&, const QString& body,
                             const QStringList&, const QVariantMap&, int)
    {
        bodies << body;
        return uint(bodies.size());
    }
};

// The window's name on the bus: the application id the build sets.
const QString kWindowName = QStringLiteral(VIHTOL_APP_ID);

bool WindowOnTheBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kWindowName);
}

// The game's own window as the program makes it: on port 2100, known on the bus.
struct DesktopWindow : TestWindow {
    DesktopWindow() : TestWindow(2100, nullptr, true) {}
};

}  // namespace

class tst_desktop : public QObject {
    Q_OBJECT
    Notifications notifications_;

private slots:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus: run under dbus-run-session");
        QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &notifications_,
                                   QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerService("org.freedesktop.Notifications"));
    }
    void init()
    {
        ClearSettings();
        notifications_.bodies.clear();
    }

    // An idle window is asked with its usual prompt, and the knock is a notification; no
    // second window opens; the computer leaves with the match.
    void idleWindowIsAsked()
    {
        DesktopWindow w;
        QTRY_VERIFY(WindowOnTheBus());
        Bot bot({"--window", "--level", "easy", "--think", "0"});
        QTRY_COMPARE_WITH_TIMEOUT(w.boxes.questions.size(), 1, 10000);
        QCOMPARE(w.boxes.questions[0],
                 QString("С вами хочет порубиться Компьютер (127.0.0.1). Принять соединение ???"));
        QTRY_COMPARE(notifications_.bodies, QStringList{"С вами хочет порубиться Компьютер"});
        std::mt19937 random(1);
        QVERIFY(WindowPlays(w.w.get(), BotLevel::Easy, random, [&] { return w->GameCount >= 2; }));
        w->cmdStop->click();
        QVERIFY(bot.WaitForExit());
        QVERIFY(bot.ExitedWith(0));
        QVERIFY(!bot.Out().contains("открывается"));
    }

    // A window in a match is left alone, and the notification says why.
    void windowInAMatchIsLeftAlone()
    {
        DesktopWindow w;
        QTRY_VERIFY(WindowOnTheBus());
        RawPeer peer(2100);
        QVERIFY(peer.ConnectTo(w.w.get()));
        Bot bot({"--window", "--level", "hard"});
        QVERIFY(bot.WaitForExit());
        QVERIFY(bot.ExitedWith(0));
        QTRY_COMPARE(notifications_.bodies.size(), 1);
        QVERIFY(notifications_.bodies[0].contains("идет матч"));
        QCOMPARE(w.Log().count("Входящее от"), 1);
    }

    // Something else holds the window's name: the computer dials no port but says what it
    // found; a window that does not get the name says so on one line.
    void nameHeldByAnother()
    {
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor");
        QVERIFY(impostor.registerService(kWindowName));
        QTcpServer port;
        QVERIFY(port.listen(QHostAddress::Any, 2100));  // a dial would show here
        {
            Bot bot({"--window", "--level", "easy"});
            bot.process.setReadChannel(QProcess::StandardError);
            QVERIFY(bot.WaitForExit());
            QVERIFY(bot.ExitedWith(1));
            const QString said = QString::fromUtf8(bot.process.readAllStandardError());
            QVERIFY2(said.contains("держит другая программа (org.freedesktop.DBus.Error.UnknownObject"),
                     qPrintable(said));
            QCOMPARE(said.count(u'\n'), 1);
            QVERIFY(!port.hasPendingConnections() && !port.waitForNewConnection(300));
        }
        port.close();
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(env);
        window.setReadChannel(QProcess::StandardError);
        window.start(VIHTOL_BINARY);
        QString line;
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += window.readAllStandardError()).contains(" D-Bus не получено"), 10000);
        window.terminate();
        window.waitForFinished(5000);
        for (const QByteArray& l : said.split('\n'))
            if (l.contains(kWindowName.toUtf8()))
                line = QString::fromUtf8(l + '\n');
        QVERIFY2(line.startsWith("vihtol: имя " + kWindowName + " на сессионной шине D-Bus не получено"),
                 qPrintable(line));
        QVERIFY(line.endsWith("найдет это окно\n"));
        QVERIFY(impostor.unregisterService(kWindowName));
        QDBusConnection::disconnectFromBus("impostor");
    }

    // No window: one is started, and the computer connects as soon as it listens; when that
    // window closes, nothing of ours is left.
    void noWindowStartsOne()
    {
        QVERIFY(!WindowOnTheBus());
        Bot bot({"--window", "--level", "medium"});
        QVERIFY(bot.WaitForOutput("открывается"));
        QVERIFY(bot.WaitForOutput("Соединено", 15000));
        QTRY_VERIFY_WITH_TIMEOUT(WindowOnTheBus(), 10000);
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kWindowName);
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGTERM);  // the player closes it, the prompt still open
        QVERIFY(bot.WaitForExit());
        const auto gone = [pid] {
            QFile stat(QString("/proc/%1/stat").arg(pid));
            return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        };
        QTRY_VERIFY_WITH_TIMEOUT(gone(), 10000);
        QVERIFY(!bot.Out().contains("Входящее"));
    }
};

QTEST_MAIN(tst_desktop)
#include "tst_desktop.moc"
