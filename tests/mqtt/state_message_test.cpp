// The state message and the discovery where a fault would not show on the wire: every code's
// value in the JSON as the grid's own decimal, what is not known as null, and the node id of a
// serial that Home Assistant would not take as it is.
#include <QJsonDocument>
#include <QtTest>

#include "link/protocol.h"
#include "mqtt/discovery.h"
#include "mqtt/state_message.h"

using zdroj::Codes;
namespace protocol = zdroj::protocol;

namespace {

// "12.30" as JSON's shortest number writes it: "12.3"; "0.00": "0".
QString shortestDecimal(int code, const protocol::Scale& scale) {
    // The text must carry a decimal point, because the point is what stops the loop: "10.0"
    // becomes "10." and then "10", while a bare "10" would shrink to "1".
    QString text = QString::fromStdString(protocol::codeText(code, scale));
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

}  // namespace

class StateMessageTest : public QObject {
    Q_OBJECT

  private slots:
    void valuesAreTheGridsDecimals() {
        zdroj::web::MetricsReading reading;
        // The counter is an int on purpose: a byte would wrap from 255 to 0 and the loop would
        // never end.
        for (int code = 0; code <= 255; ++code) {
            const auto byte = std::uint8_t(code);
            reading.reported = Codes{byte, byte};
            // Codes takes the voltage first, then the current. The programmed current runs
            // backwards, so at code 10 it is 245 against a reported 10. As 255 is odd the two are
            // never equal, and a mix-up of the pairs shows at every code.
            reading.programmed = Codes{byte, std::uint8_t(255 - code)};
            const QByteArray message = zdroj::mqtt::stateMessage(reading);
            // Compared as text, since a parsed double no longer shows how the number was written.
            // This ties the test to compact JSON with its keys in alphabetical order. %2 stands
            // twice because both voltages have the same code.
            const QString expected = QStringLiteral(
                                         "\"programmed\":{\"current\":%1,\"voltage\":%2},"
                                         "\"reported\":{\"current\":%3,\"voltage\":%2}")
                                         .arg(shortestDecimal(255 - code, protocol::kCurrent),
                                              shortestDecimal(code, protocol::kVoltage),
                                              shortestDecimal(code, protocol::kCurrent));
            if (!QString::fromUtf8(message).contains(expected))
                QFAIL(qPrintable(QStringLiteral("code %1: %2").arg(code).arg(message)));
        }
    }

    void unknownIsNull() {
        zdroj::web::MetricsReading reading;
        reading.watchdogArmed = true;
        reading.watchdogDelaySeconds = 10;
        const QJsonObject state =
            QJsonDocument::fromJson(zdroj::mqtt::stateMessage(reading)).object();
        // A key left out would read as undefined, for which isNull() is false, so each of these
        // must be present and hold null.
        for (const char* key :
             {"serial", "reported", "programmed", "lockOwner", "sequenceStep", "lastPollMs"})
            QVERIFY2(state.value(QLatin1String(key)).isNull(), key);
        QCOMPARE(state.value("watchdog").toObject(),
                 (QJsonObject{{"armed", true}, {"delaySeconds", 10}, {"tripped", false}}));

        reading.serial = "ZD7";
        reading.lockOwner = "SCPI 127.0.0.1:40222";
        reading.sequence.emplace().step = 3;
        reading.lastPollMs = 1767420000123;
        const QJsonObject known =
            QJsonDocument::fromJson(zdroj::mqtt::stateMessage(reading)).object();
        QCOMPARE(known.value("serial").toString(), QStringLiteral("ZD7"));
        QCOMPARE(known.value("lockOwner").toString(), QStringLiteral("SCPI 127.0.0.1:40222"));
        QCOMPARE(known.value("sequenceStep").toInteger(), 3);
        // Milliseconds of this size do not fit 32 bits, hence toInteger(), which gives 64.
        QCOMPARE(known.value("lastPollMs").toInteger(), 1767420000123);
    }

    void nodeId_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("node");
        QTest::newRow("the serial") << "lab/a"
                                    << "ZD7"
                                    << "zdroj_ZD7";
        // The slash, the "ž" and the dot give three underscores: one for each letter, not for each
        // of the two UTF-8 bytes of "ž". The hyphen stays.
        QTest::newRow("letters a node id takes not") << "lab/a"
                                                     << "A 1/ž.b-c"
                                                     << "zdroj_A_1___b-c";
        QTest::newRow("no serial: the prefix") << "lab/rack 1"
                                               << ""
                                               << "zdroj_lab_rack_1";
    }
    void nodeId() {
        QFETCH(QString, prefix);
        QFETCH(QString, serial);
        QFETCH(QString, node);
        const zdroj::mqtt::DiscoveredSupply supply{prefix, serial.toStdString(), "1.0"};
        QCOMPARE(zdroj::mqtt::discoveryNodeId(supply), node);
        // The node id is the third level of every topic. value(2) gives an empty string for a
        // shorter topic, so that fails the check instead of reading past the list.
        for (const zdroj::mqtt::MqttMessage& message : zdroj::mqtt::discoveryMessages(supply))
            QVERIFY2(message.topic.split(QLatin1Char('/')).value(2) == node,
                     qPrintable(message.topic));
    }
};

QTEST_GUILESS_MAIN(StateMessageTest)
#include "state_message_test.moc"
