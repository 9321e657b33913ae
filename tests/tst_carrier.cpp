// Windows at home behind carrier-grade NATs, meeting through the public host at 198.51.100.10:
// run by carrier_check.sh, one function a home's process, in that home's namespace. The two of
// a match share a folder (VIHTOL_CARRIER_DIR): the waiting one writes the code it logged there,
// its friend reads it. Each checks its own window.
#include "TestSupport.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "window/frmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kPublicHost = QStringLiteral("198.51.100.10");
const QString kCodeToGive = QStringLiteral("Ждем друга. Пусть наберет в поле «IP:» и нажмет «Соединить»:\r\n");

QString Shared(const QString& name)
{
    return QDir(qEnvironmentVariable("VIHTOL_CARRIER_DIR")).filePath(name);
}

// Written whole or not at all: the reader never sees half of it.
void Put(const QString& name, const QString& text)
{
    QFile f(Shared(name) + QStringLiteral(".part"));
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    f.close();
    QFile::rename(f.fileName(), Shared(name));
}

// What the other side wrote under `name`, once it has; empty if it never did.
QString Take(const QString& name, int ms = 30000)
{
    if (!QTest::qWaitFor([&] { return QFile::exists(Shared(name)); }, ms))
        return QString();
    QFile f(Shared(name));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

QString Entry(const QString& text)
{
    return QStringLiteral("\r\n\r\n 18:07 ") + text;
}

// A match's statistics with no game finished.
QString Unfinished(const QString& pair)
{
    return QStringLiteral("\r\n\r\n*** Статистика:\r\n") + pair
        + QStringLiteral("\r\nВремя: 00:00:00\r\nМатчи: 0\r\nНичья: 0 раз(а)\r\nСчет: 0:0\r\n--------\r\nНИЧЬЯ...");
}

// The log of Вася, who waited with the code `given` and was met by Петя from carrier B, in a match
// that ended with no game finished.
QString WaitedForUnfinishedMatch(const QString& given)
{
    return Entry("Соединение с @198.51.100.10...") + Entry("Соединено...") + Entry(kCodeToGive + given)
        + Entry("Входящее от 198.51.100.22...") + Entry("Вы играете с Петя ...") + Unfinished("Вася с Петя")
        + Entry("Ожидание соединения...");
}

// A window at home on the game's own port, its nickname and «IP:» set, its log emptied, on a
// clock at 18:07.
struct Player : TestWindow {
    Player(const QString& nick, const QString& ip) : TestWindow(2100)
    {
        w->txtNick->setText(nick);
        w->txtIp->setText(ip);
        clock.time = QTime(18, 7, 0);
        w->cmdClear_Click();
    }
    // Dials the public host to wait; what the log gives to the friend, once it has.
    QString Wait()
    {
        w->cmdConnect->click();
        if (!QTest::qWaitFor([&] { return Log().contains(kCodeToGive); }, 15000))
            return QString();
        return Log().section(QStringLiteral("\r\n"), -1);
    }
    // Plays each of `cells` on its turn.
    bool PlayOnTurn(const QList<int>& cells)
    {
        for (int cell : cells) {
            if (!QTest::qWaitFor([&] { return w->CanMove; }, 15000))
                return false;
            w->cmdC[cell]->click();
        }
        return true;
    }
    bool Ended(int ms = 20000)
    {
        return QTest::qWaitFor([&] { return Log().endsWith(QStringLiteral("Ожидание соединения...")); }, ms);
    }
    // Listening on the game's port again, ready for the next «Соединить».
    bool ListensAgain()
    {
        return w->Sock->State() == StreamSocket::sckListening && w->cmdConnect->isEnabled() && !w->cmdStop->isEnabled();
    }
};

const QRegularExpression kGiven("^[2-9A-HJKMNP-Z]{5}-[2-9A-HJKMNP-Z]{5}@198\\.51\\.100\\.10$");

}  // namespace

class tst_carrier : public QObject {
    Q_OBJECT
private slots:
    // Home A waits, its friend in home B brings the code, X wins along the top row, the friend
    // says a line and stops. The log is a direct host's but for the meeting's entries, and the
    // prompt names the friend by its carrier's outside address.
    void waitsThroughCode()
    {
        Player p(QStringLiteral("Вася"), QStringLiteral("@") + kPublicHost);
        const QString given = p.Wait();
        QVERIFY2(kGiven.match(given).hasMatch(), qPrintable(p.Log()));
        QCOMPARE(p->lblInfo->text(), QStringLiteral("Соединен. Ждем друга..."));
        Put(QStringLiteral("code"), given);
        QVERIFY2(p.PlayOnTurn({1, 2, 3}), qPrintable(p.Log()));
        QVERIFY2(p.Ended(), qPrintable(p.Log()));
        QCOMPARE(p.boxes.questions,
                 QStringList({QStringLiteral("С вами хочет порубиться Петя (198.51.100.22). Принять соединение ???")}));
        QCOMPARE(p.Log(),
                 Entry("Соединение с @198.51.100.10...") + Entry("Соединено...") + Entry(kCodeToGive + given)
                     + Entry("Входящее от 198.51.100.22...") + Entry("Вы играете с Петя ...")
                     + Entry("Вы выйграли у Петя...") + "\r\n\r\nПетя(18:07) :\r\nещё?"
                     + "\r\n\r\n*** Статистика:\r\nВася с Петя\r\nВремя: 00:00:00\r\nМатчи: 1\r\n"
                       "Ничья: 0 раз(а)\r\nСчет: 1:0\r\n--------\r\nВЫ ВЫЙГРАЛИ !"
                     + Entry("Ожидание соединения..."));
        QVERIFY(p.ListensAgain());
        QVERIFY(p.boxes.warnings.isEmpty());
    }
    void joinsByCode()
    {
        const QString given = Take(QStringLiteral("code"));
        QVERIFY(!given.isEmpty());
        Player p(QStringLiteral("Петя"), given);
        p->cmdConnect->click();
        QTRY_COMPARE_WITH_TIMEOUT(p->lblInfo->text(), QStringLiteral("Пользователь согласился."), 15000);
        QVERIFY2(p.PlayOnTurn({4, 5}), qPrintable(p.Log()));
        QTRY_COMPARE_WITH_TIMEOUT(p->lblC2->text(), QStringLiteral("1"), 15000);
        p->txtIn->setPlainText(QStringLiteral("ещё?"));
        p->cmdSend->click();
        p->cmdStop->click();
        QVERIFY(p.Ended());
        QCOMPARE(p.Log(),
                 Entry("Соединение с " + given + "...") + Entry("Соединено...") + Entry("Вы играете с Вася ...")
                     + Entry("Вася обыграл вас..") + "\r\n\r\nПетя(18:07) :\r\nещё?"
                     + "\r\n\r\n*** Статистика:\r\nПетя с Вася\r\nВремя: 00:00:00\r\nМатчи: 1\r\n"
                       "Ничья: 0 раз(а)\r\nСчет: 0:1\r\n--------\r\nВЫ ПРОИГРАЛИ !"
                     + Entry("Ожидание соединения..."));
        QVERIFY(p.ListensAgain());
        QVERIFY(p.boxes.warnings.isEmpty());
    }

    // Waits until the script kills this process.
    void waitsToBeKilled()
    {
        Player p(QStringLiteral("Вася"), QStringLiteral("@") + kPublicHost);
        const QString given = p.Wait();
        QVERIFY2(kGiven.match(given).hasMatch(), qPrintable(p.Log()));
        Put(QStringLiteral("killed-pid"), QString::number(QCoreApplication::applicationPid()));
        Put(QStringLiteral("killed-code"), given.section('@', 0, 0));
        QTest::qWait(60000);
        QFAIL("not killed");
    }

    // Behind carrier C, which forgets a flow silent for 40 s: the window's keep-alive holds the
    // waiting over more than two of its timeouts, and the friend's match plays.
    void keptOverIdleNat()
    {
        Player p(QStringLiteral("Вася"), QStringLiteral("@") + kPublicHost);
        const QString given = p.Wait();
        QVERIFY2(kGiven.match(given).hasMatch(), qPrintable(p.Log()));
        Put(QStringLiteral("idle-code"), given.section('@', 0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(p.Log().contains("Входящее от 198.51.100.22..."), 180000);
        QVERIFY2(p.PlayOnTurn({5, 2}), qPrintable(p.Log()));
        QVERIFY2(p.Ended(), qPrintable(p.Log()));
        QCOMPARE(p.Log(), WaitedForUnfinishedMatch(given));
        QVERIFY(p.ListensAgain());
        QVERIFY(p.boxes.warnings.isEmpty());
    }

    // The public host restarted under the one who waits, then under a match: told each time,
    // listening again each time.
    void waitsThroughRestart()
    {
        Player p(QStringLiteral("Вася"), QStringLiteral("@") + kPublicHost);
        const QString first = p.Wait();
        QVERIFY2(kGiven.match(first).hasMatch(), qPrintable(p.Log()));
        Put(QStringLiteral("restart-code"), first);
        QVERIFY2(p.Ended(), qPrintable(p.Log()));
        QCOMPARE(p.Log(),
                 Entry("Соединение с @198.51.100.10...") + Entry("Соединено...") + Entry(kCodeToGive + first)
                     + Entry("Сервер закончил ожидание. Чтобы ждать снова, нажмите «Соединить»...")
                     + Entry("Ожидание соединения..."));
        QVERIFY(p.ListensAgain());

        QCOMPARE(Take(QStringLiteral("host-again")).trimmed(), QStringLiteral("yes"));
        p->cmdClear_Click();
        const QString given = p.Wait();
        QVERIFY2(kGiven.match(given).hasMatch(), qPrintable(p.Log()));
        Put(QStringLiteral("match-code"), given);
        QVERIFY2(p.PlayOnTurn({5}), qPrintable(p.Log()));
        QTRY_VERIFY_WITH_TIMEOUT(p->CanMove, 15000);  // the friend has answered
        Put(QStringLiteral("playing"), QStringLiteral("yes"));
        QVERIFY2(p.Ended(), qPrintable(p.Log()));
        QCOMPARE(p.Log(), WaitedForUnfinishedMatch(given));
        QVERIFY(p.ListensAgain());
        QVERIFY(p.boxes.warnings.isEmpty());
    }
    void joinsThroughRestart()
    {
        const QString given = Take(QStringLiteral("match-code"), 60000);
        QVERIFY(!given.isEmpty());
        Player p(QStringLiteral("Петя"), given);
        p->cmdConnect->click();
        QTRY_COMPARE_WITH_TIMEOUT(p->lblInfo->text(), QStringLiteral("Пользователь согласился."), 15000);
        QVERIFY2(p.PlayOnTurn({1}), qPrintable(p.Log()));
        QVERIFY2(p.Ended(), qPrintable(p.Log()));
        QCOMPARE(p.Log(),
                 Entry("Соединение с " + given + "...") + Entry("Соединено...") + Entry("Вы играете с Вася ...")
                     + Unfinished("Петя с Вася") + Entry("Ожидание соединения..."));
        QVERIFY(p.ListensAgain());
        QVERIFY(p.boxes.warnings.isEmpty());
    }
};

QTEST_MAIN(tst_carrier)
#include "tst_carrier.moc"
