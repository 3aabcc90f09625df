// What the program announces for what it serves: a service on an address other computers reach,
// with the identity in its TXT record (and the page's path for HTTP); nothing for loopback, as
// for a service that is not there. The instance name carries the serial when there is one.
#include <QtTest>

#include "announce/announcer.h"

using zdroj::announce::Offer;
using zdroj::announce::Service;

class AnnounceServicesTest : public QObject {
    Q_OBJECT

  private slots:
    void servicesAnnounced_data() {
        QTest::addColumn<QString>("scpi");  // "" for none
        QTest::addColumn<QString>("http");
        QTest::addColumn<QStringList>("types");
        // With neither address given, the result must be an empty list, not entries with blank
        // addresses.
        QTest::newRow("nothing served") << ""
                                        << "" << QStringList{};
        QTest::newRow("SCPI on 127.0.0.1") << "127.0.0.1"
                                           << "" << QStringList{};
        QTest::newRow("both on loopback") << "127.0.0.1"
                                          << "::1" << QStringList{};
        QTest::newRow("SCPI on every address") << "0.0.0.0"
                                               << "" << QStringList{"_scpi-raw._tcp"};
        // Each address is judged by itself, so a loopback SCPI does not hold back an HTTP service
        // that others can reach.
        QTest::newRow("SCPI on loopback, HTTP on an address")
            << "127.0.0.1"
            << "192.0.2.1" << QStringList{"_http._tcp"};
        // The expected list is ordered: SCPI comes before HTTP, and swapping them in the result
        // fails this row.
        QTest::newRow("both, IPv6") << "::"
                                    << "2001:db8::1" << QStringList{"_scpi-raw._tcp", "_http._tcp"};
    }
    void servicesAnnounced() {
        QFETCH(QString, scpi);
        QFETCH(QString, http);
        QFETCH(QStringList, types);
        // The two empty braces leave both endpoints unset; the lines below fill in just those the
        // row names.
        Offer offer{{}, {}, "Zdroj 0-24V 0-2A", "ZD1", "0.1.0"};
        if (!scpi.isEmpty()) offer.scpi.emplace(QHostAddress(scpi), 5025);
        if (!http.isEmpty()) offer.http.emplace(QHostAddress(http), 8080);
        QStringList announced;
        for (const Service& service : zdroj::announce::servicesToAnnounce(offer))
            announced << QString::fromStdString(service.type);
        QCOMPARE(announced, types);
    }

    void recordsCarryTheIdentity() {
        const Offer offer{std::pair{QHostAddress("192.0.2.1"), quint16(5025)},
                          std::pair{QHostAddress("192.0.2.1"), quint16(8080)}, "Zdroj 0-24V 0-2A",
                          "ZD1", "0.1.0"};
        const std::vector<Service> services = zdroj::announce::servicesToAnnounce(offer);
        // QCOMPARE leaves the test when it fails, so services[0] and services[1] are read only
        // when both exist.
        QCOMPARE(services.size(), std::size_t(2));
        // The vectors are compared whole, so the order of the TXT entries counts as well as their
        // text.
        const std::vector<std::string> identity{"model=Zdroj 0-24V 0-2A", "serial=ZD1",
                                                "version=0.1.0"};
        QCOMPARE(services[0].port, quint16(5025));
        QCOMPARE(services[0].text, identity);
        QCOMPARE(services[1].port, quint16(8080));
        // HTTP carries the same three entries with the path after them, four in all; the SCPI
        // record above must not have a path.
        std::vector<std::string> withPath = identity;
        withPath.push_back("path=/");
        QCOMPARE(services[1].text, withPath);
        QCOMPARE(services[1].address, QHostAddress("192.0.2.1"));
    }

    void instanceNames() {
        Offer offer{{}, {}, "Zdroj 0-24V 0-2A", "ZD1", "0.1.0"};
        QCOMPARE(zdroj::announce::instanceName(offer), std::string("Zdroj 0-24V 0-2A ZD1"));
        // Without a serial the separating space has to go too, since the comparison is exact.
        offer.serial.clear();
        QCOMPARE(zdroj::announce::instanceName(offer), std::string("Zdroj 0-24V 0-2A"));
    }
};

QTEST_GUILESS_MAIN(AnnounceServicesTest)
#include "announce_services_test.moc"
