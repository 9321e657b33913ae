// The desktop's pure pieces: what a game is announced as on the local network, how the list
// of games shows one, and the window's names on the session bus.
#include "desktop/DesktopNames.h"
#include "desktop/DnsSdNames.h"

#include <QtTest>

class tst_desktoplogic : public QObject {
    Q_OBJECT
private slots:
    // What a game is announced as: names and TXT entries within what DNS-SD takes, cut at a
    // character's boundary; the address box's lines.
    void announcedNames()
    {
        QCOMPARE(dnssd::InstanceName("Петя"), QString("Петя"));
        QCOMPARE(dnssd::InstanceName(""), QString("Вихтоль"));
        QCOMPARE(dnssd::InstanceName(QString(40, u'Щ')), QString(31, u'Щ'));  // 62 of 63 bytes
        QCOMPARE(dnssd::InstanceName(QString(70, u'a')), QString(63, u'a'));
        QCOMPARE(dnssd::TxtEntry("nick", QString(200, u'Щ')), "nick=" + QString(122, u'Щ').toUtf8());
        QCOMPARE(dnssd::TxtValue({"level=hard", "nick=Петя"}, "nick"), QString("Петя"));
        QCOMPARE(dnssd::TxtValue({"nickname=x"}, "nick"), QString());
        QCOMPARE(dnssd::GameLine("Петя", "", "192.168.1.5"), QString("Петя — 192.168.1.5"));
        QCOMPARE(dnssd::GameLine("Компьютер", "hard", "192.168.1.7"), QString("Компьютер (сильный) — 192.168.1.7"));
    }

    void busNamesFollowTheApplicationId()
    {
        QCOMPARE(desktop::BusName(), QString(VIHTOL_APP_ID));
        QCOMPARE(desktop::Interface(), QString(VIHTOL_APP_ID));
        QString path = desktop::ObjectPath();
        QVERIFY(path.startsWith(u'/'));
        QCOMPARE(path.mid(1).replace(u'/', u'.'), QString(VIHTOL_APP_ID));
    }
};

QTEST_APPLESS_MAIN(tst_desktoplogic)
#include "tst_desktoplogic.moc"
