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
        QCOMPARE(dnssd::GameLine("Петя", "", "192.168.1.5"), QString("\u2068Петя\u2069 — 192.168.1.5"));
        QCOMPARE(dnssd::GameLine("Компьютер", "hard", "192.168.1.7"),
                 QString("\u2068Компьютер\u2069 (сильный) — 192.168.1.7"));
    }

    // What the network says a game is called is shown as printable text only: no character can
    // draw a fake address into a row, hide the real one or break the row.
    void shownNamesArePlainText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Петя"
                               << "Петя";
        QTest::newRow("a right-to-left override") << "Петя \u202E2.0.302.01"
                                                  << "Петя 2.0.302.01";
        QTest::newRow("isolates and marks") << "\u2066a\u2069\u200Fb\u200B"
                                            << "ab";
        QTest::newRow("line breaks") << "Петя\r\n— 10.0.0.7\nx"
                                     << "Петя— 10.0.0.7x";
        QTest::newRow("a line separator") << "a\u2028b\u2029c"
                                          << "abc";
        QTest::newRow("controls") << QString("a") + QChar(0) + "\x1b[31mb\x7f\u0085c"
                                  << "a[31mbc";
        QTest::newRow("runs of blanks") << "  a \t\u00A0 b   "
                                        << "a b";
        QTest::newRow("Arabic stays itself") << "سامي"
                                             << "سامي";
    }
    void shownNamesArePlainText()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(dnssd::ShownName(name), shown);
    }

    // Only an address a guest could connect to is listed.
    void reachableAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("private") << "192.168.1.5" << true;
        QTest::newRow("link-local") << "169.254.10.20" << true;
        QTest::newRow("public") << "203.0.113.7" << true;
        QTest::newRow("loopback") << "127.0.0.1" << false;
        QTest::newRow("loopback, elsewhere") << "127.8.9.10" << false;
        QTest::newRow("multicast") << "224.0.0.251" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("unspecified") << "0.0.0.0" << false;
        QTest::newRow("this network") << "0.1.2.3" << false;
        QTest::newRow("not an address") << "10.0.0.1; rm" << false;
        QTest::newRow("empty") << "" << false;
    }
    void reachableAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, reachable);
        QCOMPARE(dnssd::Reachable(address), reachable);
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
