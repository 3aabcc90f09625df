// The broker connection against Debian's mosquitto on a loopback port of the test's own, with
// mosquitto_sub and mosquitto_pub as the other clients: the broker URL, messages both ways, the
// will on a kill, a broker absent, on IPv6, restarted, stalled or refusing, and TLS against a CA of
// the test's own.
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "mqtt/mqtt_connection.h"
#include "tests/mqtt/mosquitto_broker.h"

using namespace zdroj::mqtt;
using zdroj::test::MosquittoBroker;
using zdroj::test::publishWithClient;
using zdroj::test::Subscriber;

// Lets QTest carry the optional as a data column. It stands at global scope and before the first
// addColumn and QFETCH that name the type, as the macro specialises a Qt template.
Q_DECLARE_METATYPE(std::optional<BrokerAddress>)

namespace {

// An upper bound, not a delay: the waits that use it end as soon as their condition holds, so only
// a failing test takes the full 10 s.
constexpr int kConnectMs = 10000;

// A connection to the broker on `port` with a retained "offline" will on `availability`, and the
// lines it tells.
struct Client {
    // Makes the connection but does not start it, so a test can subscribe first and the spies are
    // in place before the first signal can come.
    Client(quint16 port, const QString& availability,
           const std::function<void(ConnectionSettings&)>& adjust = {}) {
        ConnectionSettings settings;
        settings.broker.host = QStringLiteral("127.0.0.1");
        settings.broker.port = port;
        // A fresh id for each client: a broker drops the older of two connections with the same
        // client id, and the TLS test keeps three clients at once.
        settings.clientId = QStringLiteral("zdroj-test-%1").arg(QUuid::createUuid().toString());
        settings.will = MqttMessage{availability, "offline", 1, true};
        // Runs after the defaults and before the connection is made from them, so a test overrides
        // only what it is about: the host, the whole address, the login or the CA.
        if (adjust) adjust(settings);
        // The callback holds this object's address, so a Client has to stay where it was built;
        // the tests keep it as a local variable.
        connection = std::make_unique<MqttConnection>(
            settings, [this](const QString& line) { lines << line; });
        connected = std::make_unique<QSignalSpy>(connection.get(), &MqttConnection::connected);
        disconnected =
            std::make_unique<QSignalSpy>(connection.get(), &MqttConnection::disconnected);
        received = std::make_unique<QSignalSpy>(connection.get(), &MqttConnection::received);
    }
    // Counts by a fragment, for the tests that care how often something was told and not about the
    // full wording.
    int linesWith(const QString& part) const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString& line) { return line.contains(part); }));
    }
    // Declared before the connection, so destroyed after it: a line told while the connection is
    // being torn down still has a list to go to. The spies, declared last, go first.
    QStringList lines;
    std::unique_ptr<MqttConnection> connection;
    std::unique_ptr<QSignalSpy> connected, disconnected, received;
};

// Looks for the whole line "TOPIC PAYLOAD" in what the subscriber has printed since it started, so
// a line that came before the call counts too. Gives false once `ms` have passed without it.
bool sawLine(Subscriber& subscriber, const QString& line, int ms = kConnectMs) {
    QDeadlineTimer deadline(ms);
    while (!subscriber.lines().contains(line)) {
        if (deadline.hasExpired()) return false;
        // Waits with the event loop running, so a connection living in this same process can go on
        // working between two looks; a plain sleep would hold its events up.
        QTest::qWait(20);
    }
    return true;
}

// Runs a helper program to its end, blocking for up to 30 s. A program that is not installed, does
// not finish in time or exits with a code other than 0 gives false.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

}  // namespace

// A test that needs a broker makes its own, on its own port, so retained messages and
// subscriptions do not carry over from one test to the next.
class MqttConnectionTest : public QObject {
    Q_OBJECT
  private slots:
    void parseBrokerUrl_data();
    void parseBrokerUrl();
    void messagesBothWays();
    void ipv6BrokerFromItsUrl();
    void absentBrokerToldOnceWithItsReason_data();
    void absentBrokerToldOnceWithItsReason();
    void willSaidWhenTheHolderIsKilled();
    void brokerRestartedReconnectsAndSubscribesAgain();
    void wrongPasswordToldOnceThenFixed();
    void stalledBrokerHoldsNothingUp();
    void cleanStopSaysOfflineOnce();
    void tlsChecksTheBrokerAgainstTheCa();
};

// A row whose expected value is `none` is a URL the parser has to refuse as a whole; there is no
// partly accepted address.
void MqttConnectionTest::parseBrokerUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<BrokerAddress>>("expected");
    auto at = [](const char* host, quint16 port, bool tls) {
        return std::optional<BrokerAddress>(BrokerAddress{QString::fromLatin1(host), port, tls});
    };
    const std::optional<BrokerAddress> none;
    // Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. The scheme also sets the
    // tls flag, whatever port is given, as the rows with a port show.
    QTest::newRow("mqtt default port") << "mqtt://broker.lab" << at("broker.lab", 1883, false);
    QTest::newRow("mqtts default port") << "mqtts://broker.lab" << at("broker.lab", 8883, true);
    QTest::newRow("port") << "mqtt://10.0.0.5:18830" << at("10.0.0.5", 18830, false);
    QTest::newRow("mqtts port") << "mqtts://broker:1" << at("broker", 1, true);
    QTest::newRow("highest port") << "mqtt://broker:65535" << at("broker", 65535, false);
    QTest::newRow("scheme in capitals") << "MQTT://broker" << at("broker", 1883, false);
    QTest::newRow("IPv6") << "mqtt://[::1]:1884" << at("::1", 1884, false);
    QTest::newRow("IPv6 default port") << "mqtts://[fd00::5]" << at("fd00::5", 8883, true);
    // Without brackets the colons of the address cannot be told from the one before a port: "::1"
    // could be read as an address or as something ending in port 1.
    QTest::newRow("IPv6 unbracketed") << "mqtt://::1" << none;
    QTest::newRow("IPv4 in brackets") << "mqtt://[10.0.0.5]" << none;
    QTest::newRow("not an address in brackets") << "mqtt://[broker]" << none;
    QTest::newRow("http") << "http://broker:1883" << none;
    QTest::newRow("ws") << "ws://broker" << none;
    QTest::newRow("no scheme") << "broker:1883" << none;
    QTest::newRow("no host") << "mqtt://" << none;
    QTest::newRow("no host, a port") << "mqtt://:1883" << none;
    QTest::newRow("port 0") << "mqtt://broker:0" << none;
    // One above the largest 16-bit value; cut down to quint16 it would turn into 0 instead of
    // being refused.
    QTest::newRow("port too big") << "mqtt://broker:65536" << none;
    // As a number this is 18830, well within range, so a check of the value alone would let it
    // through; the row pins that the length counts as well.
    QTest::newRow("port of six digits") << "mqtt://broker:018830" << none;
    QTest::newRow("empty port") << "mqtt://broker:" << none;
    QTest::newRow("port not a number") << "mqtt://broker:mqtt" << none;
    QTest::newRow("path") << "mqtt://broker/lab" << none;
    // Even a bare slash counts as a path and is refused, with a valid host and port before it.
    QTest::newRow("trailing slash") << "mqtt://broker:1883/" << none;
    QTest::newRow("query") << "mqtt://broker?x=1" << none;
    QTest::newRow("user") << "mqtt://user@broker" << none;
    QTest::newRow("space") << "mqtt://bro ker" << none;
    QTest::newRow("double dot") << "mqtt://broker..lab" << none;
    QTest::newRow("empty") << "" << none;
}

void MqttConnectionTest::parseBrokerUrl() {
    QFETCH(QString, url);
    QFETCH(std::optional<BrokerAddress>, expected);
    // The full name is needed: inside the class a plain parseBrokerUrl means this test slot, not
    // the function under test.
    const std::optional<BrokerAddress> parsed = zdroj::mqtt::parseBrokerUrl(url);
    QCOMPARE(parsed.has_value(), expected.has_value());
    // Past the comparison above both are filled or both are empty; for an empty pair there is
    // nothing to compare, and the optionals must not be dereferenced.
    if (!expected) return;
    QCOMPARE(parsed->host, expected->host);
    QCOMPARE(parsed->port, expected->port);
    QCOMPARE(parsed->tls, expected->tls);
}

void MqttConnectionTest::messagesBothWays() {
    // Declared before the client, so the client is destroyed first, while its broker still runs. A
    // failed check returns from the test, and the destructors then clean up in the same order.
    MosquittoBroker broker;
    QVERIFY(broker.start());
    Client client(broker.port(), QStringLiteral("lab/ps1/availability"));
    // Asked for before there is any connection: the topic has to be kept and subscribed to once
    // the broker accepts the client.
    client.connection->subscribe(QStringLiteral("lab/ps1/set"));
    client.connection->start();
    QTRY_COMPARE_WITH_TIMEOUT(client.connected->count(), 1, kConnectMs);
    QVERIFY(client.connection->isConnected());
    // Compares the whole list, so an extra line told during connecting fails the test as well.
    QCOMPARE(client.lines, QStringList{QStringLiteral("MQTT: spojení s brokerem 127.0.0.1:%1 "
                                                      "navázáno.")
                                           .arg(broker.port())});

    // The subscription was made before connected() came: a message now arrives.
    QVERIFY(publishWithClient(broker, QStringLiteral("lab/ps1/set"),
                              QStringLiteral("{\"voltage\": 1.5}")));
    QTRY_COMPARE_WITH_TIMEOUT(client.received->count(), 1, kConnectMs);
    // The signal's arguments are the topic first, then the payload as raw bytes.
    QCOMPARE(client.received->at(0).at(0).toString(), QStringLiteral("lab/ps1/set"));
    QCOMPARE(client.received->at(0).at(1).toByteArray(), QByteArray("{\"voltage\": 1.5}"));

    // A subscription made while connected is made at once; one elsewhere is not heard.
    client.connection->subscribe(QStringLiteral("lab/ps1/off"));
    Subscriber late(broker, QStringLiteral("lab/ps1/state"));
    // Neither the new subscription nor mosquitto_sub tells when the broker has taken it, as
    // Subscriber waits only for its process to start. The pause gives both time to get there.
    QTest::qWait(300);
    // Sent before the message that should arrive: if this topic were heard, it would be entry 1 of
    // the spy and the topic check below would find "lab/ps2/off" there.
    QVERIFY(publishWithClient(broker, QStringLiteral("lab/ps2/off"), QStringLiteral("x")));
    QVERIFY(publishWithClient(broker, QStringLiteral("lab/ps1/off"), QStringLiteral("y")));
    // One message from the first part and one from "lab/ps1/off" make 2.
    QTRY_COMPARE_WITH_TIMEOUT(client.received->count(), 2, kConnectMs);
    QCOMPARE(client.received->at(1).at(0).toString(), QStringLiteral("lab/ps1/off"));

    // Published, retained: a subscriber that comes later gets it too.
    client.connection->publish(MqttMessage{QStringLiteral("lab/ps1/state"), "{\"a\":1}", 1, true});
    QVERIFY(sawLine(late, QStringLiteral("lab/ps1/state {\"a\":1}")));
    Subscriber later(broker, QStringLiteral("lab/ps1/state"));
    QVERIFY(sawLine(later, QStringLiteral("lab/ps1/state {\"a\":1}")));
}

void MqttConnectionTest::ipv6BrokerFromItsUrl() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHostIPv6, 0));
    const quint16 port = probe.serverPort();
    // The probe only finds a free IPv6 port; it has to let go of it before mosquitto can listen
    // there.
    probe.close();
    MosquittoBroker broker(
        {QStringLiteral("allow_anonymous true"), QStringLiteral("listener %1 ::1").arg(port)});
    QVERIFY2(broker.start(), broker.log().constData());
    const auto address = zdroj::mqtt::parseBrokerUrl(QStringLiteral("mqtt://[::1]:%1").arg(port));
    QVERIFY(address);
    // The port passed here belongs to the IPv4 listener; the adjustment replaces the whole address
    // with the parsed one, so the connection goes to ::1 and its own port.
    Client client(broker.port(), QStringLiteral("lab/ps1/availability"),
                  [&](ConnectionSettings& s) { s.broker = *address; });
    client.connection->start();
    QTRY_COMPARE_WITH_TIMEOUT(client.connected->count(), 1, kConnectMs);
    // The address is told in brackets, as in the URL, which keeps its colons apart from the one
    // before the port.
    QCOMPARE(client.lines,
             QStringList{QStringLiteral("MQTT: spojení s brokerem [::1]:%1 navázáno.").arg(port)});
}

void MqttConnectionTest::absentBrokerToldOnceWithItsReason_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing listens") << "127.0.0.1"
                                     << "spojení odmítnuto";
    // The top-level name "invalid" is reserved for names that do not exist, so no name server
    // should ever resolve it.
    QTest::newRow("a name nobody has") << "broker.invalid"
                                       << "jméno počítače nenalezeno";
}

void MqttConnectionTest::absentBrokerToldOnceWithItsReason() {
    QFETCH(QString, host);
    QFETCH(QString, reason);
    QTcpServer probe;  // a port nothing listens on once the probe is closed
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Client client(port, QStringLiteral("lab/ps1/availability"),
                  [&](ConnectionSettings& s) { s.broker.host = host; });
    client.connection->start();
    // A name server may take its time to say the name is nobody's; then the retries 1 s and 3 s
    // after the first attempt.
    QTRY_VERIFY_WITH_TIMEOUT(!client.lines.isEmpty(), 15000);
    QTest::qWait(3500);
    // The list is compared only after the retries have had their time: still one line, so the
    // repeated failures were not told again.
    QCOMPARE(client.lines, QStringList{QStringLiteral("MQTT: broker %1:%2 nedostupný (%3), zkouším "
                                                      "znovu.")
                                           .arg(host)
                                           .arg(port)
                                           .arg(reason)});
    QCOMPARE(client.connected->count(), 0);
}

// A broker says a will when a connection ends without a DISCONNECT. To get such an end with no
// code left to run, the connection lives in a helper process that can be killed outright.
void MqttConnectionTest::willSaidWhenTheHolderIsKilled() {
    MosquittoBroker broker;
    QVERIFY(broker.start());
    QProcess holder;
    // The helper is looked for beside the test's own program, so both have to be built into the
    // same folder.
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/mqtt_connection_holder"),
                 {broker.portText(), QStringLiteral("lab/ps1/availability")});
    QVERIFY(holder.waitForStarted(5000));
    QByteArray said;
    // The condition is evaluated again on each try, and each read empties the pipe; adding to
    // `said` keeps the pieces together in case the word arrives in parts.
    QTRY_VERIFY2_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("connected\n"),
                              holder.readAllStandardError().constData(), kConnectMs);
    Subscriber availability(broker, QStringLiteral("lab/ps1/availability"));
    // Seeing "online" first shows that the subscriber is listening and that the later "offline" is
    // a change, not the state it started with.
    QVERIFY(sawLine(availability, QStringLiteral("lab/ps1/availability online")));
    holder.kill();  // SIGKILL: nothing of the program runs any more
    QVERIFY(holder.waitForFinished(5000));
    QVERIFY(sawLine(availability, QStringLiteral("lab/ps1/availability offline")));
}

void MqttConnectionTest::brokerRestartedReconnectsAndSubscribesAgain() {
    MosquittoBroker broker;
    QVERIFY(broker.start());
    Client client(broker.port(), QStringLiteral("lab/ps1/availability"));
    client.connection->subscribe(QStringLiteral("lab/ps1/set"));
    client.connection->start();
    QTRY_COMPARE_WITH_TIMEOUT(client.connected->count(), 1, kConnectMs);

    broker.kill();
    // The system closes the killed broker's socket, and the client has to notice that by itself
    // and signal it once.
    QTRY_COMPARE_WITH_TIMEOUT(client.disconnected->count(), 1, kConnectMs);
    QVERIFY(!client.connection->isConnected());
    // Retries go on unheard while the broker is away.
    QTest::qWait(3500);
    // The broker keeps its port for its whole life, so the client finds the new process at the old
    // address. Persistence is off, so nothing of the first run comes back.
    QVERIFY(broker.start());
    // The second connected() of this client, counted from the start. The limit is longer than
    // kConnectMs, as the wait includes the time until the next retry is due.
    QTRY_COMPARE_WITH_TIMEOUT(client.connected->count(), 2, 15000);

    // The new broker knows nothing of the old subscription: it was made again.
    QVERIFY(publishWithClient(broker, QStringLiteral("lab/ps1/set"), QStringLiteral("again")));
    QTRY_COMPARE_WITH_TIMEOUT(client.received->count(), 1, kConnectMs);
    QCOMPARE(client.received->at(0).at(1).toByteArray(), QByteArray("again"));

    // One line when it went, one when it came back: none per retry.
    QCOMPARE(client.linesWith(QStringLiteral("nedostupný")), 1);
    QCOMPARE(client.linesWith(QStringLiteral("navázáno")), 2);
    // One "nedostupný" and two "navázáno" make 3, so no other kind of line was told in between.
    QCOMPARE(client.lines.size(), 3);
    // Only the start is compared: the reason in the brackets is left open, as it depends on how
    // the loss showed itself.
    QVERIFY2(client.lines[1].startsWith(
                 QStringLiteral("MQTT: broker 127.0.0.1:%1 nedostupný (").arg(broker.port())),
             qPrintable(client.lines[1]));
}

// A refused login is told in its own words, apart from an unreachable broker, and has to be
// retried all the same, since the mistake may be put right on the broker's side.
void MqttConnectionTest::wrongPasswordToldOnceThenFixed() {
    MosquittoBroker guarded({QStringLiteral("allow_anonymous false")});
    // The broker needs its password file before it starts.
    const QString passwords = guarded.path(QStringLiteral("passwords"));
    // The path lies in the broker's own folder, known only once the broker object exists, so the
    // line is added afterwards. It must come before start(), which writes the configuration file.
    guarded.addConfiguration(QStringLiteral("password_file ") + passwords);
    // With -c the file is created anew, and -b takes the password from the command line instead of
    // asking. The user "lab" exists but with another password, so it is the password that is
    // refused.
    QVERIFY(run(QStringLiteral("mosquitto_passwd"),
                {QStringLiteral("-b"), QStringLiteral("-c"), passwords, QStringLiteral("lab"),
                 QStringLiteral("other")}));
    QVERIFY2(guarded.start(), guarded.log().constData());
    Client client(guarded.port(), QStringLiteral("lab/ps1/availability"),
                  [](ConnectionSettings& s) {
                      s.user = QStringLiteral("lab");
                      s.password = QStringLiteral("secret");
                  });
    client.connection->start();
    // Retries at 1 s and 3 s after the first are refused as well, and not told again.
    QTest::qWait(4000);
    QCOMPARE(client.lines,
             QStringList{QStringLiteral("MQTT: broker 127.0.0.1:%1 odmítl přihlášení (špatné "
                                        "jméno nebo heslo), zkouším znovu.")
                             .arg(guarded.port())});
    // The broker was reached and answered, but a refused login does not count as connected.
    QCOMPARE(client.connected->count(), 0);
    QVERIFY(!client.connection->isConnected());

    // The password file fixed on the broker: a later retry gets in, and says so.
    QVERIFY(
        run(QStringLiteral("mosquitto_passwd"),
            {QStringLiteral("-b"), passwords, QStringLiteral("lab"), QStringLiteral("secret")}));
    // Mosquitto holds the passwords in memory; without this signal it would go on refusing the
    // client despite the changed file.
    guarded.reload();
    QTRY_COMPARE_WITH_TIMEOUT(client.connected->count(), 1, 15000);
    // The refusal and the success: the refused retries in between added nothing.
    QCOMPARE(client.lines.size(), 2);
    QVERIFY(client.lines[1].contains(QStringLiteral("navázáno")));
}

void MqttConnectionTest::stalledBrokerHoldsNothingUp() {
    MosquittoBroker broker;
    QVERIFY(broker.start());
    Client client(broker.port(), QStringLiteral("lab/ps1/availability"));
    client.connection->start();
    QTRY_COMPARE_WITH_TIMEOUT(client.connected->count(), 1, kConnectMs);
    client.connection->publish(
        MqttMessage{QStringLiteral("lab/ps1/availability"), "online", 1, true});
    // Given 30 s instead of the usual 20, since mosquitto_sub ends by itself when its time is up
    // and the stall uses up part of it.
    Subscriber availability(broker, QStringLiteral("lab/ps1/availability"), 30);
    // Has to be seen before the pause: a stopped broker could not take the subscription any more.
    QVERIFY(sawLine(availability, QStringLiteral("lab/ps1/availability online")));

    // A stopped process keeps its sockets open, so the client sees no disconnect, only silence:
    // this is not the case of a killed broker.
    broker.pause();
    // Every publish returns although the broker answers nothing (bench/ times them).
    for (int i = 0; i < 200; ++i)
        client.connection->publish(
            MqttMessage{QStringLiteral("lab/ps1/state"), QByteArray::number(i), 1, true});
    // stop() returns although the broker never confirms the last message.
    client.connection->stop(
        MqttMessage{QStringLiteral("lab/ps1/availability"), "offline", 1, true});
    // Checked before the broker runs again, so stop() must have ended the connection without an
    // answer from it.
    QVERIFY(!client.connection->isConnected());
    broker.resume();
    // What the stalled broker hears once it runs again ends in "offline", by the last message or
    // by the will of the connection dropped.
    QVERIFY(sawLine(availability, QStringLiteral("lab/ps1/availability offline")));
}

void MqttConnectionTest::cleanStopSaysOfflineOnce() {
    MosquittoBroker broker;
    QVERIFY(broker.start());
    Client client(broker.port(), QStringLiteral("lab/ps1/availability"));
    client.connection->start();
    QTRY_COMPARE_WITH_TIMEOUT(client.connected->count(), 1, kConnectMs);
    client.connection->publish(
        MqttMessage{QStringLiteral("lab/ps1/availability"), "online", 1, true});
    Subscriber availability(broker, QStringLiteral("lab/ps1/availability"));
    // Makes sure the subscriber is listening before the stop, so that it would also hear a second
    // "offline" if one came.
    QVERIFY(sawLine(availability, QStringLiteral("lab/ps1/availability online")));
    // The last message has to go out ahead of the DISCONNECT; after it the connection can carry
    // nothing more.
    client.connection->stop(
        MqttMessage{QStringLiteral("lab/ps1/availability"), "offline", 1, true});
    QVERIFY(sawLine(availability, QStringLiteral("lab/ps1/availability offline")));
    // The broker dropped the will on the clean DISCONNECT: it is not said a second time.
    QTest::qWait(1500);
    // The subscriber's lines pile up from its start, so a will said on top of the last message
    // would make this 2.
    QCOMPARE(availability.lines().count(QStringLiteral("lab/ps1/availability offline")), 1);
    // Nothing goes out after the end.
    client.connection->publish(
        MqttMessage{QStringLiteral("lab/ps1/availability"), "online", 1, true});
    QTest::qWait(500);
    // The late "online" must be dropped, not kept for a later connection; otherwise the retained
    // state would claim a client that is gone.
    QCOMPARE(availability.lines().last(), QStringLiteral("lab/ps1/availability offline"));
}

void MqttConnectionTest::tlsChecksTheBrokerAgainstTheCa() {
    // Holds the keys and certificates and is removed at the end of the test. Declared before the
    // broker, so it is still there for as long as the broker runs.
    QTemporaryDir pki;
    auto file = [&](const char* name) { return pki.filePath(QString::fromLatin1(name)); };
    const QString openssl = QStringLiteral("openssl");
    // Makes a key and a certificate signed with that same key, valid for 2 days. With -nodes the
    // key has no passphrase, so nothing stops to ask for one.
    auto selfSignedCa = [&](const char* key, const char* cert, const char* name) {
        return run(openssl,
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    file(key), QStringLiteral("-out"), file(cert), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=") + QString::fromLatin1(name)});
    };
    QVERIFY(selfSignedCa("ca.key", "ca.pem", "zdroj test CA"));
    // This CA signs nothing the broker uses; it serves only as the wrong authority for the
    // doubting client.
    QVERIFY(selfSignedCa("other.key", "other.pem", "another CA"));
    QVERIFY(
        run(openssl, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                      QStringLiteral("-nodes"), QStringLiteral("-keyout"), file("server.key"),
                      QStringLiteral("-out"), file("server.csr"), QStringLiteral("-subj"),
                      QStringLiteral("/CN=127.0.0.1")}));
    // The address the clients connect to, as an IP entry of the certificate. It goes in when the
    // CA signs, through -extfile; the request itself does not carry it.
    QFile extensions(file("server.ext"));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1\n");
    extensions.close();
    QVERIFY(
        run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      file("server.csr"), QStringLiteral("-CA"), file("ca.pem"),
                      QStringLiteral("-CAkey"), file("ca.key"), QStringLiteral("-CAcreateserial"),
                      QStringLiteral("-out"), file("server.pem"), QStringLiteral("-days"),
                      QStringLiteral("2"), QStringLiteral("-extfile"), file("server.ext")}));
    // These lines follow the "listener" line that start() writes and so turn that listener into a
    // TLS one. start() still works, as it only opens a TCP connection and speaks no protocol on
    // it.
    MosquittoBroker broker({QStringLiteral("allow_anonymous true"),
                            QStringLiteral("cafile ") + file("ca.pem"),
                            QStringLiteral("certfile ") + file("server.pem"),
                            QStringLiteral("keyfile ") + file("server.key")});
    QVERIFY2(broker.start(), broker.log().constData());

    // Makes the adjustment for a Client. The path is captured by value, so the returned function
    // does not depend on the parameter it was made from.
    const auto trustingCa = [&](const char* ca) {
        return [ca = file(ca)](ConnectionSettings& s) {
            s.broker.tls = true;
            s.caFile = ca;
        };
    };
    Client trusting(broker.port(), QStringLiteral("lab/ps1/availability"), trustingCa("ca.pem"));
    trusting.connection->start();
    QTRY_COMPARE_WITH_TIMEOUT(trusting.connected->count(), 1, kConnectMs);

    // The same broker and the same settings but for the CA file, so only the check of the
    // certificate can make the difference. Its own topic keeps its will apart from the first
    // client's.
    Client doubting(broker.port(), QStringLiteral("lab/ps2/availability"), trustingCa("other.pem"));
    doubting.connection->start();
    QTest::qWait(3500);
    QCOMPARE(doubting.connected->count(), 0);
    // The wait covers the early retries, yet the list holds a single line, and it names the
    // certificate as the reason rather than an unreachable broker.
    QCOMPARE(doubting.lines,
             QStringList{QStringLiteral("MQTT: spojení TLS s brokerem 127.0.0.1:%1 selhalo (jeho "
                                        "certifikát nelze ověřit certifikační autoritou), "
                                        "zkouším znovu.")
                             .arg(broker.port())});
    // Without TLS the same broker is not reached either: it speaks TLS alone.
    Client plain(broker.port(), QStringLiteral("lab/ps3/availability"));
    plain.connection->start();
    QTest::qWait(1500);
    QCOMPARE(plain.connected->count(), 0);
}

// Runs with a QCoreApplication and no display: the tests need the event loop and the program's
// folder, but no widgets.
QTEST_GUILESS_MAIN(MqttConnectionTest)
#include "mqtt_connection_test.moc"
