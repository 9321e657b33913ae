// The router library's judgements, without a router: which addresses the internet reaches,
// the machine's stable IPv6 address, the home router's identity, and the user's words for
// each protocol's no.
#include "router/AddressKinds.h"
#include "router/HomeRouter.h"
#include "router/MappingOutcome.h"
#include "router/NatPmpClient.h"
#include "router/RouterTexts.h"
#include "router/UpnpClient.h"

#include <QtTest>

class tst_routerlogic : public QObject {
    Q_OBJECT
private slots:
    void publicIpv4_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("reachable");
        // The edges of each range the internet does not route to (RFC 6890's table).
        for (const char* a : {"0.1.2.3",     "10.0.0.1",    "10.255.255.255",  "100.64.0.1",     "100.127.255.254",
                              "127.0.0.1",   "169.254.1.1", "172.16.0.1",      "172.31.255.255", "192.0.0.8",
                              "192.0.2.1",   "192.168.1.1", "198.18.0.1",      "198.19.255.255", "198.51.100.7",
                              "203.0.113.9", "224.0.0.1",   "239.255.255.250", "240.0.0.1",      "255.255.255.255"})
            QTest::newRow(a) << QString(a) << false;
        for (const char* a : {"1.1.1.1", "9.255.255.255", "11.10.20.1", "100.63.255.255", "100.128.0.0",
                              "172.15.255.255", "172.32.0.0", "192.0.1.255", "192.167.255.255", "192.169.0.0",
                              "198.17.255.255", "198.20.0.0", "203.0.112.255", "223.255.255.255"})
            QTest::newRow(a) << QString(a) << true;
        QTest::newRow("IPv6") << QString("2a01:4f8::1") << false;
        QTest::newRow("nothing") << QString() << false;
    }
    void publicIpv4()
    {
        QFETCH(QString, address);
        QFETCH(bool, reachable);
        QCOMPARE(IsPublicIpv4(QHostAddress(address)), reachable);
    }

    void stableIpv6_data()
    {
        QTest::addColumn<QString>("ifInet6");
        QTest::addColumn<QString>("stable");
        const QString link = "fe8000000000000000fc00fffe000001 04 40 20 80     eth0\n";
        const QString loop = "00000000000000000000000000000001 01 80 10 80       lo\n";
        QTest::newRow("link-local and loopback only") << link + loop << QString();
        QTest::newRow("global, permanent") << link + "2a0104f8007700000000000000000002 04 40 00 80     eth0\n"
                                           << QString("2a01:4f8:77::2");
        QTest::newRow("temporary first, then the stable one")
            << "2a0104f80077000012345678abcdef01 04 40 00 01     eth0\n"
               "2a0104f800770000021a2bfffe3c4d5e 04 40 00 00     eth0\n"
            << QString("2a01:4f8:77:0:21a:2bff:fe3c:4d5e");
        QTest::newRow("deprecated, tentative, failed") << "2a0104f8007700000000000000000003 04 40 00 20 eth0\n"
                                                          "2a0104f8007700000000000000000004 04 40 00 40 eth0\n"
                                                          "2a0104f8007700000000000000000005 04 40 00 08 eth0\n"
                                                       << QString();
        QTest::newRow("unique-local") << "fd000000000000000000000000000002 04 40 00 82 eth0\n" << QString();
        QTest::newRow("documentation") << "20010db8000000000000000000000002 04 40 00 80 eth0\n" << QString();
        QTest::newRow("garbage") << "zz 1 2\n\n2a01 04 40 00 80 eth0\n" << QString();
    }
    void stableIpv6()
    {
        QFETCH(QString, ifInet6);
        QFETCH(QString, stable);
        const std::optional<QHostAddress> got = StableGlobalIpv6(ifInet6);
        QCOMPARE(got ? got->toString() : QString(), stable);
    }

    void homeRouter()
    {
        const QString route = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                              "h0\t004DA8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                              "h0\t00000000\t014DA8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
        QCOMPARE(DefaultGateway(route), std::optional<QHostAddress>(QHostAddress("192.168.77.1")));
        QCOMPARE(DefaultGateway(route.section('\n', 0, 1)), std::nullopt);  // no default route
        // A default route that is down is no way out.
        QCOMPARE(DefaultGateway("h0\t00000000\t014DA8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"), std::nullopt);

        const QString arp = "IP address       HW type     Flags       HW address            Mask     Device\n"
                            "192.168.77.5     0x1         0x0         00:00:00:00:00:00     *        h0\n"
                            "192.168.77.1     0x1         0x2         0A:3C:F1:00:12:7E     *        h0\n";
        QCOMPARE(HardwareAddressOf(QHostAddress("192.168.77.1"), arp), QString("0a:3c:f1:00:12:7e"));
        QCOMPARE(HardwareAddressOf(QHostAddress("192.168.77.5"), arp), QString());  // incomplete
        QCOMPARE(HardwareAddressOf(QHostAddress("192.168.77.9"), arp), QString());
    }

    // Each protocol's answer, as the log will tell it.
    void failures_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        using K = MappingOutcome::Kind;
        QTest::newRow("NAT-PMP: no answer in time") << "natpmp" << -100 << int(K::NoAnswer) << QString();
        QTest::newRow("NAT-PMP: no gateway") << "natpmp" << -3 << int(K::NoAnswer) << QString();
        QTest::newRow("NAT-PMP: port closed") << "natpmp" << -5 << int(K::NoAnswer) << QString();
        QTest::newRow("NAT-PMP: result 2")
            << "natpmp" << -51 << int(K::Refused) << QString("ему не разрешено открывать порты");
        QTest::newRow("NAT-PMP: result 3, not connected") << "natpmp" << -52 << int(K::NotPublic) << QString();
        QTest::newRow("NAT-PMP: result 4")
            << "natpmp" << -53 << int(K::Refused) << QString("у него кончилось место для новых правил");
        QTest::newRow("NAT-PMP: unknown") << "natpmp" << -77 << int(K::Refused) << QString("ошибка NAT-PMP -77");
        QTest::newRow("UPnP 606") << "upnp" << 606 << int(K::Refused) << QString("это ему не разрешено");
        QTest::newRow("UPnP 501") << "upnp" << 501 << int(K::Refused) << QString("он не смог этого сделать");
        QTest::newRow("UPnP 718") << "upnp" << 718 << int(K::HeldByAnother) << QString();
        QTest::newRow("UPnP 725") << "upnp" << 725 << int(K::Refused)
                                  << QString("он принимает только бессрочные правила");
        QTest::newRow("UPnP: miniupnpc's HTTP error")
            << "upnp" << -3 << int(K::Refused) << QString("он не ответил как следует");
        QTest::newRow("UPnP: unknown") << "upnp" << 899 << int(K::Refused) << QString("ошибка UPnP 899");
    }
    void failures()
    {
        QFETCH(QString, protocol);
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        const MappingOutcome out = protocol == "natpmp" ? NatPmpFailure(code) : UpnpFailure(code);
        QCOMPARE(int(out.kind), kind);
        QCOMPARE(out.reason, reason);
    }

    // Of two protocols' outcomes the one that explains most is told.
    void ranks()
    {
        using K = MappingOutcome::Kind;
        const K order[] = {K::Granted, K::NotPublic, K::HeldByAnother, K::OtherPort,
                           K::Refused, K::NoAnswer,  K::Superseded};
        for (size_t i = 1; i < std::size(order); ++i)
            QVERIFY(Rank(order[i - 1]) > Rank(order[i]));
    }

    void texts()
    {
        QCOMPARE(routertexts::Opened("11.10.20.1"),
                 QString("Роутер пропускает соперников из интернета. Адрес для друга:\r\n11.10.20.1"));
        QCOMPARE(routertexts::HeldByAnother("192.168.1.7", "192.168.1.2"),
                 QString("Порт 2100 роутера уже отдан другому компьютеру сети (192.168.1.7): соперник из интернета "
                         "попадет к нему. Роутер его у него не отнимет."));
        QCOMPARE(routertexts::HeldByAnother("192.168.1.2", "192.168.1.2"),
                 QString("Порт 2100 роутера уже отдан другой программе этого компьютера: соперник из интернета "
                         "попадет к ней."));
        QCOMPARE(routertexts::Refused("это ему не разрешено"),
                 QString("Роутер отказался открыть порт 2100: это ему не разрешено. Его можно открыть на роутере "
                         "вручную."));
        QVERIFY(routertexts::NotPublic("100.64.0.1").startsWith("Роутер сам не в интернете (его адрес 100.64.0.1): "));
        QVERIFY(routertexts::NotPublic(QString()).startsWith("Роутер сам не в интернете: "));
        QCOMPARE(routertexts::Withdrawn(), QString("Соперника из интернета больше не ждем."));
        // Taken on the router, by whom it did not say: no other computer is blamed.
        QCOMPARE(routertexts::HeldByAnother(QString(), "192.168.1.2"),
                 QString("Порт 2100 роутера уже занят: соперник из интернета сюда не попадет."));
        QCOMPARE(routertexts::OtherPort(2101),
                 QString("Роутер дал вместо порта 2100 порт 2101, но «Соединить» у друга всегда набирает 2100: порт "
                         "2101 возвращен роутеру. Порт 2100 можно открыть на роутере вручную."));
    }

    // The mapping's removal, confirmed by the router or left to its lease.
    void removed_data()
    {
        QTest::addColumn<bool>("leaveWithdrawn");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QDateTime>("leaseEnds");
        QTest::addColumn<QString>("entry");
        const QDateTime soon = QDateTime::currentDateTime().addSecs(3600);
        const QString at = soon.toString("hh:mm");
        const QDateTime far(QDate(2031, 5, 7), QTime(9, 30));
        QTest::newRow("withdrawn, confirmed")
            << true << true << soon << QString("Соперника из интернета больше не ждем: порт на роутере закрыт.");
        QTest::newRow("port taken, confirmed")
            << false << true << soon << QString("Порт 2100 занят другой программой: порт на роутере закрыт.");
        QTest::newRow("withdrawn, unconfirmed")
            << true << false << soon
            << QString("Соперника из интернета больше не ждем. Роутер не подтвердил, что закрыл порт: он закроется "
                       "сам в %1, когда кончится срок.")
                   .arg(at);
        QTest::newRow("port taken, unconfirmed")
            << false << false << soon
            << QString("Порт 2100 занят другой программой. Роутер не подтвердил, что закрыл порт: он закроется сам в "
                       "%1, когда кончится срок.")
                   .arg(at);
        QTest::newRow("unconfirmed, a lease of days")
            << true << false << far
            << QString("Соперника из интернета больше не ждем. Роутер не подтвердил, что закрыл порт: он закроется "
                       "сам в 07.05.2031 09:30, когда кончится срок.");
        QTest::newRow("unconfirmed, no end")
            << true << false << QDateTime()
            << QString("Соперника из интернета больше не ждем. Роутер не подтвердил, что закрыл порт, а срока у "
                       "правила нет: порт 2100 можно закрыть на роутере вручную.");
    }
    void removed()
    {
        QFETCH(bool, leaveWithdrawn);
        QFETCH(bool, confirmed);
        QFETCH(QDateTime, leaseEnds);
        QFETCH(QString, entry);
        QCOMPARE(routertexts::Removed(leaveWithdrawn, confirmed, leaseEnds), entry);
    }
};

QTEST_MAIN(tst_routerlogic)
#include "tst_routerlogic.moc"
