// The identification document: the identity in its elements, escaped as XML, the SCPI socket
// as a VISA resource only when one listens, and that resource naming an address a client can
// reach even when the service listens on every address.
#include <QXmlStreamReader>
#include <QtTest>

#include "web/identification.h"

using zdroj::web::Identity;

namespace {

// Each element's text by its name, as a reader of the document finds it.
QMap<QString, QString> elementsOf(const QByteArray& xml) {
    QMap<QString, QString> found;
    QXmlStreamReader reader(xml);
    // A malformed document also ends the loop: the reader's error makes atEnd() true, and the
    // error is recorded after it. Text, end tags and the XML declaration are passed over.
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        const QString name = reader.name().toString();
        // LXIDevice and Interface may hold child elements, at which readElementText() raises an
        // error by default. They are therefore noted by name or attribute, and the loop goes on
        // into their children.
        if (name == QLatin1String("LXIDevice")) {
            found.insert(QStringLiteral("(root)"), name);
        } else if (name == QLatin1String("Interface")) {
            found.insert(QStringLiteral("Interface@InterfaceType"),
                         reader.attributes().value(QStringLiteral("InterfaceType")).toString());
        } else {
            // Reads up to the matching end tag and undoes the escaping, so &lt;ZD&amp;1&gt; comes
            // back as <ZD&1>. A second element of the same name would replace the first in the
            // map.
            found.insert(name, reader.readElementText());
        }
    }
    // Parentheses cannot occur in an XML name, so this key and (root) never clash with a real
    // element.
    if (reader.hasError()) found.insert(QStringLiteral("(error)"), reader.errorString());
    return found;
}

}  // namespace

class IdentificationTest : public QObject {
    Q_OBJECT

  private slots:
    void identityInItsElements() {
        // Filled by position, and the first four are plain literals, so the compiler would not
        // notice two of them swapped; the comparisons below would. The serial's <, & and > would
        // break the parse if written unescaped.
        const Identity identity{"zdroj",
                                "Zdroj 0-24V 0-2A",
                                "<ZD&1>",
                                "0.1.0",
                                QStringLiteral("TCPIP::192.0.2.1::5025::SOCKET"),
                                QStringLiteral("http://192.0.2.1:8080/lxi/identification")};
        const QByteArray xml = zdroj::web::identificationXml(identity);
        // Checked on the raw bytes, because elementsOf() passes over the declaration.
        QVERIFY2(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), xml.constData());
        const auto elements = elementsOf(xml);
        // Comes before the values, so that a document that does not parse fails here with its
        // whole text shown, not as some element missing.
        QVERIFY2(!elements.contains(QStringLiteral("(error)")), xml.constData());
        QCOMPARE(elements.value(QStringLiteral("(root)")), QStringLiteral("LXIDevice"));
        QCOMPARE(elements.value(QStringLiteral("Manufacturer")), QStringLiteral("zdroj"));
        QCOMPARE(elements.value(QStringLiteral("Model")), QStringLiteral("Zdroj 0-24V 0-2A"));
        QCOMPARE(elements.value(QStringLiteral("SerialNumber")), QStringLiteral("<ZD&1>"));
        QCOMPARE(elements.value(QStringLiteral("FirmwareRevision")), QStringLiteral("0.1.0"));
        QCOMPARE(elements.value(QStringLiteral("InstrumentAddressString")),
                 QStringLiteral("TCPIP::192.0.2.1::5025::SOCKET"));
        QCOMPARE(elements.value(QStringLiteral("IdentificationURL")),
                 QStringLiteral("http://192.0.2.1:8080/lxi/identification"));
    }

    void noScpiNoInterface() {
        const Identity identity{
            "zdroj",      "Zdroj 0-24V 0-2A",
            "0",          "0.1.0",
            std::nullopt, QStringLiteral("http://127.0.0.1:8080/lxi/identification")};
        const auto elements = elementsOf(zdroj::web::identificationXml(identity));
        // An empty or unreadable document would satisfy the two absences below as well; finding
        // Model rules that out.
        QVERIFY(elements.contains(QStringLiteral("Model")));
        QVERIFY(!elements.contains(QStringLiteral("Interface@InterfaceType")));
        // contains() and not value(), which gives an empty string both for a missing element and
        // for an empty one.
        QVERIFY(!elements.contains(QStringLiteral("InstrumentAddressString")));
    }

    void visaResources_data() {
        QTest::addColumn<QString>("listening");
        QTest::addColumn<QString>("reachedAt");
        QTest::addColumn<QString>("resource");
        QTest::newRow("one address") << "127.0.0.1"
                                     << "127.0.0.1"
                                     << "TCPIP::127.0.0.1::5025::SOCKET";
        // A definite listening address wins over the one the page was reached at, since the socket
        // does not answer at the other.
        QTest::newRow("one address, the page reached at another")
            << "192.0.2.1"
            << "127.0.0.1"
            << "TCPIP::192.0.2.1::5025::SOCKET";
        QTest::newRow("every IPv4 address, reached at one") << "0.0.0.0"
                                                            << "192.0.2.7"
                                                            << "TCPIP::192.0.2.7::5025::SOCKET";
        QTest::newRow("every address, an IPv4-mapped address") << "::"
                                                               << "::ffff:192.0.2.7"
                                                               << "TCPIP::192.0.2.7::5025::SOCKET";
        // Brackets keep the address's own colons apart from the :: that separates the resource's
        // parts.
        QTest::newRow("every address, reached by IPv6") << "::"
                                                        << "2001:db8::7"
                                                        << "TCPIP::[2001:db8::7]::5025::SOCKET";
        QTest::newRow("IPv6") << "::1"
                              << "::1"
                              << "TCPIP::[::1]::5025::SOCKET";
    }
    void visaResources() {
        QFETCH(QString, listening);
        QFETCH(QString, reachedAt);
        QFETCH(QString, resource);
        QCOMPARE(
            zdroj::web::visaSocketResource(QHostAddress(listening), 5025, QHostAddress(reachedAt)),
            resource);
    }

    // The URL is built from the address reached alone. As in the VISA resource, a mapped address
    // is written as IPv4, and an IPv6 one goes in brackets, here to keep it apart from the port's
    // colon.
    void identificationUrls_data() {
        QTest::addColumn<QString>("reachedAt");
        QTest::addColumn<QString>("url");
        QTest::newRow("IPv4") << "192.0.2.7"
                              << "http://192.0.2.7:8080/lxi/identification";
        QTest::newRow("IPv4-mapped") << "::ffff:127.0.0.1"
                                     << "http://127.0.0.1:8080/lxi/identification";
        QTest::newRow("IPv6") << "2001:db8::7"
                              << "http://[2001:db8::7]:8080/lxi/identification";
    }
    void identificationUrls() {
        QFETCH(QString, reachedAt);
        QFETCH(QString, url);
        QCOMPARE(zdroj::web::identificationUrl(QHostAddress(reachedAt), 8080), url);
    }
};

// Starts the test with a QCoreApplication, so it runs without a display.
QTEST_GUILESS_MAIN(IdentificationTest)
#include "identification_test.moc"
