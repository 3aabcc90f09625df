// The SCPI service's screen for HTTP: the lines of browsers' and tools' requests told apart from
// real SCPI lines, whole or split anywhere, with the session's line ends and its line limit.
#include <QtTest>

#include <string>

#include "scpi/http_screen.h"

using zdroj::scpi::HttpScreen;

class HttpScreenTest : public QObject {
    Q_OBJECT

  private slots:
    void tellsLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("passes");
        // What browsers and tools send first.
        QTest::newRow("a browser's POST") << QByteArray("POST / HTTP/1.1\r\n") << false;
        QTest::newRow("GET, HTTP/1.0") << QByteArray("GET / HTTP/1.0\n") << false;
        QTest::newRow("a path and a query") << QByteArray("GET /a/b?c=d HTTP/1.1\r\n") << false;
        QTest::newRow("OPTIONS *") << QByteArray("OPTIONS * HTTP/1.1\r\n") << false;
        QTest::newRow("an absolute URI") << QByteArray("GET http://h:5025/ HTTP/1.1\r\n") << false;
        QTest::newRow("CONNECT's host and port")
            << QByteArray("CONNECT h:5025 HTTP/1.1\r\n") << false;
        QTest::newRow("a lower-case version") << QByteArray("get / http/1.1\r\n") << false;
        QTest::newRow("CR alone ends it") << QByteArray("GET / HTTP/1.1\r") << false;
        // Header lines, also after a real SCPI line.
        QTest::newRow("Host") << QByteArray("Host: 127.0.0.1:5025\r\n") << false;
        QTest::newRow("Origin after *IDN?") << QByteArray("*IDN?\nOrigin: http://x\n") << false;
        QTest::newRow("Content-Type, a tab")
            << QByteArray("Content-Type:\ttext/plain\r\n") << false;
        // Real SCPI, which the same characters must not make HTTP.
        QTest::newRow("VOLT 1.5") << QByteArray("VOLT 1.5\n") << true;
        QTest::newRow("*IDN?") << QByteArray("*IDN?\r\n") << true;
        QTest::newRow("two queries") << QByteArray("MEAS:VOLT?;CURR?\n") << true;
        QTest::newRow("SYST:ERR?") << QByteArray("SYST:ERR?\n") << true;
        QTest::newRow("a leading colon") << QByteArray(":SOUR:VOLT 5;:SOUR:CURR 1\n") << true;
        QTest::newRow("APPL") << QByteArray("APPL 7,1\n") << true;
        QTest::newRow("a string parameter") << QByteArray("SYST:LOCK:OWN? \"a: b\"\n") << true;
        QTest::newRow("three words, no version") << QByteArray("GET / HTTP\n") << true;
        QTest::newRow("HTTP/2") << QByteArray("PRI * HTTP/2.0\n") << true;
        QTest::newRow("a target that is no path") << QByteArray("VOLT 5 HTTP/1.1\n") << true;
        QTest::newRow("a colon at the end") << QByteArray("Host:\n") << true;
        QTest::newRow("an empty line") << QByteArray("\r\n\n") << true;
        QTest::newRow("a request line not ended yet") << QByteArray("GET / HTTP/1.1") << true;
    }
    void tellsLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, passes);
        HttpScreen whole;
        QCOMPARE(whole.passes(bytes.toStdString()), passes);
        // Split anywhere, the same verdict once its bytes are all in.
        for (qsizetype at = 1; at < bytes.size(); ++at) {
            HttpScreen split;
            const bool first = split.passes(bytes.left(at).toStdString());
            const bool second = split.passes(bytes.mid(at).toStdString());
            QVERIFY2((first && second == passes) || (!first && !passes),
                     qPrintable(QStringLiteral("split at %1").arg(at)));
        }
    }

    // Once HTTP, always: the body that follows a request's head passes no more, however SCPI.
    void staysClosed() {
        HttpScreen screen;
        QVERIFY(!screen.passes("POST / HTTP/1.1\r\nHost: x\r\n\r\n"));
        QVERIFY(!screen.passes("VOLT 5\n"));
    }

    // A line past the limit is dropped by the session unrun, and its end does not make the
    // screen misjudge the next one; a request line just within the limit is still told.
    void longLines() {
        HttpScreen screen;
        const std::string overlong = "GET /" + std::string(HttpScreen::kLineLimit, 'a');
        QVERIFY(screen.passes(overlong + " HTTP/1.1\r\n"));
        QVERIFY(!screen.passes("Host: x\r\n"));
        HttpScreen within;
        const std::string path(HttpScreen::kLineLimit - std::string("GET  HTTP/1.1").size(), '/');
        QVERIFY(!within.passes("GET " + path + " HTTP/1.1\n"));
    }
};

QTEST_APPLESS_MAIN(HttpScreenTest)
#include "http_screen_test.moc"
