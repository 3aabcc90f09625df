// Who may set from the page: anyone on loopback; on another address only a request carrying
// the token, each refusal counted; the token compared whole, whatever its length; and a token
// file that others may read is refused.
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
        QTest::newRow("outside, wrong token") << true << true << QByteArray("Bearer tak") << false;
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
        QCOMPARE(gate.needsToken(), outside);
        QCOMPARE(gate.allows(authorization), allowed);
        QCOMPARE(gate.allows(authorization), allowed);
        QCOMPARE(gate.refused(), allowed ? 0 : 2);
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

    void missingTokenFile() {
        const auto read = readTokenFile(QStringLiteral("no/such/token"));
        QVERIFY(!read.token);
        QVERIFY(read.error.contains(QStringLiteral("no/such/token")));
    }
};

QTEST_APPLESS_MAIN(SettingGateTest)
#include "setting_gate_test.moc"
