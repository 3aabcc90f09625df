// Who may set from the page: anyone on loopback; on another address only a request carrying
// the token, its scheme in any case, each refusal counted and answered later and later for the
// same peer; the token compared whole, whatever its length; and only a regular token file that
// others may not read is taken.
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>

#include "web/setting_gate.h"

using zdroj::web::readTokenFile;
using zdroj::web::sameToken;
using zdroj::web::SettingGate;

class SettingGateTest : public QObject {
    Q_OBJECT

  private slots:
    void sameTokenWhole_data() {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << QByteArray("s3cret-token") << true;
        QTest::newRow("last byte differs") << QByteArray("s3cret-tokem") << false;
        QTest::newRow("first byte differs") << QByteArray("t3cret-token") << false;
        QTest::newRow("a prefix") << QByteArray("s3cret") << false;
        QTest::newRow("longer") << QByteArray("s3cret-token2") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void sameTokenWhole() {
        QFETCH(QByteArray, given);
        QFETCH(bool, same);
        QCOMPARE(sameToken(given, "s3cret-token"), same);
    }

    void gateByAddress_data() {
        QTest::addColumn<bool>("outside");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("loopback, nothing") << false << false << QByteArray() << true;
        QTest::newRow("loopback, token set, nothing") << false << true << QByteArray() << true;
        QTest::newRow("outside, right token") << true << true << QByteArray("Bearer tok") << true;
        QTest::newRow("outside, scheme in lower case")
            << true << true << QByteArray("bearer tok") << true;
        QTest::newRow("outside, scheme in upper case, spaces")
            << true << true << QByteArray("BEARER   tok ") << true;
        QTest::newRow("outside, wrong token") << true << true << QByteArray("Bearer tak") << false;
        QTest::newRow("outside, another scheme")
            << true << true << QByteArray("Basic tok") << false;
        QTest::newRow("outside, scheme glued on")
            << true << true << QByteArray("Bearertok") << false;
        QTest::newRow("outside, no scheme") << true << true << QByteArray("tok") << false;
        QTest::newRow("outside, nothing") << true << true << QByteArray() << false;
        QTest::newRow("outside, no token file") << true << false << QByteArray("Bearer ") << false;
    }
    void gateByAddress() {
        QFETCH(bool, outside);
        QFETCH(bool, withToken);
        QFETCH(QByteArray, authorization);
        QFETCH(bool, allowed);
        SettingGate gate(outside, withToken ? std::optional<std::string>("tok") : std::nullopt);
        const QHostAddress peer(QStringLiteral("192.0.2.9"));
        QCOMPARE(gate.needsToken(), outside);
        QCOMPARE(gate.check(authorization, peer, 0).allowed, allowed);
        QCOMPARE(gate.check(authorization, peer, 1).allowed, allowed);
        QCOMPARE(gate.refused(), allowed ? 0 : 2);
    }

    // A guesser's refusals wait longer each time up to a bound; another peer is not slowed by
    // it, and a peer quiet for long enough starts again from the first delay.
    void refusalsSlowedPerPeer() {
        SettingGate gate(true, std::string("tok"));
        const QHostAddress guesser(QStringLiteral("192.0.2.9"));
        const QHostAddress other(QStringLiteral("192.0.2.10"));
        QList<int> delays;
        for (int i = 0; i < 10; ++i) delays.append(gate.check("Bearer x", guesser, i).delayMs);
        QCOMPARE(delays.first(), SettingGate::kFirstDelayMs);
        for (int i = 1; i < delays.size(); ++i) QVERIFY(delays[i] >= delays[i - 1]);
        QVERIFY(delays[3] > delays[0]);
        QCOMPARE(delays.last(), SettingGate::kLongestDelayMs);
        QCOMPARE(gate.check("Bearer x", other, 10).delayMs, SettingGate::kFirstDelayMs);
        // The same computer by IPv4 through a dual-stack socket.
        QCOMPARE(
            gate.check("Bearer x", QHostAddress(QStringLiteral("::ffff:192.0.2.9")), 11).delayMs,
            SettingGate::kLongestDelayMs);
        QCOMPARE(gate.check("Bearer x", guesser, 12 + SettingGate::kForgetMs).delayMs,
                 SettingGate::kFirstDelayMs);
        QVERIFY(gate.check("Bearer tok", guesser, 20 + SettingGate::kForgetMs).allowed);
    }

    void tokenFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("token");  // empty: refused
        const int own = int(QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("own, a line") << QByteArray("abc123\n") << own << "abc123";
        QTest::newRow("own, spaces around") << QByteArray("  abc123  \r\nnext") << own << "abc123";
        QTest::newRow("own, empty") << QByteArray("\n") << own << "";
        QTest::newRow("group may read")
            << QByteArray("abc\n") << (own | int(QFile::ReadGroup)) << "";
        QTest::newRow("others may read")
            << QByteArray("abc\n") << (own | int(QFile::ReadOther)) << "";
    }
    void tokenFile() {
        QFETCH(QByteArray, content);
        QFETCH(int, permissions);
        QFETCH(QString, token);
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("token")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.setPermissions(QFile::Permissions(permissions)));
        const auto read = readTokenFile(file.fileName());
        QCOMPARE(QString::fromStdString(read.token.value_or("")), token);
        QCOMPARE(read.error.isEmpty(), !token.isEmpty());
    }

    // What is no regular file is refused at once: a FIFO with no writer would otherwise hold
    // the program's start for ever.
    void notARegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a FIFO without a writer") << "fifo";
        QTest::newRow("a device") << "device";
    }
    void notARegularFile() {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QString name = folder.filePath(QStringLiteral("token"));
        if (kind == QLatin1String("folder")) QVERIFY(QDir(folder.path()).mkdir("token"));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        if (kind == QLatin1String("device")) name = QStringLiteral("/dev/zero");
        // A FIFO that is waited on never comes back: the test's own time limit tells that.
        const auto read = readTokenFile(name);
        QVERIFY(!read.token);
        QVERIFY(read.error.contains(name));
    }
};

QTEST_APPLESS_MAIN(SettingGateTest)
#include "setting_gate_test.moc"
