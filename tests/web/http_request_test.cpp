// A request's head as the service reads it: the forms it serves, the forms by which one
// request hides another (all refused, never read as something else), and the bounds.
#include <QtTest>

#include "web/http_request.h"

using zdroj::web::kLargestHead;
using zdroj::web::kMostHeaders;
using zdroj::web::ParsedHead;
using zdroj::web::parseHead;

namespace {

// Each entry in `fields` must bring its own CRLF, because the "\r\n" added here is the blank line
// that ends the head. The body is 13 bytes long, so a row with Content-Length: 13 describes it
// exactly.
QByteArray withLength(const QByteArray& fields) {
    return "POST /setting HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n{\"voltage\":1}";
}

}  // namespace

class HttpRequestTest : public QObject {
    Q_OBJECT

  private slots:
    void servedHeads_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("since");
        QTest::addColumn<qint64>("bodyLength");
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("GET") << QByteArray("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
                             << QByteArray("GET") << QByteArray("/") << QString() << 0LL << true;
        // The word "next" stands after the blank line to show that parsing stops there:
        // servedHeads expects head.length to leave those four bytes for whoever reads the
        // following request.
        QTest::newRow("query") << QByteArray(
                                      "GET /events?since=1700 HTTP/1.1\r\nHost: a\r\n\r\nnext")
                               << QByteArray("GET") << QByteArray("/events") << "1700" << 0LL
                               << true;
        QTest::newRow("bare LF lines")
            << QByteArray("HEAD /metrics HTTP/1.1\nHost: a\n\n") << QByteArray("HEAD")
            << QByteArray("/metrics") << QString() << 0LL << true;
        // The skipped empty lines still count in head.length, so a caller that drops that many
        // bytes from its buffer drops them too. Here the four leading bytes are part of the head's
        // length.
        QTest::newRow("empty lines before it")
            << QByteArray("\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray("GET")
            << QByteArray("/") << QString() << 0LL << true;
        QTest::newRow("Content-Length")
            << withLength("Content-Length: 13\r\n") << QByteArray("POST") << QByteArray("/setting")
            << QString() << 13LL << true;
        // Spaces around the number are dropped and a leading zero is plain decimal: 013 is 13, not
        // the octal 11.
        QTest::newRow("Content-Length with spaces around it")
            << withLength("Content-Length:   013 \r\n") << QByteArray("POST")
            << QByteArray("/setting") << QString() << 13LL << true;
        // The field is read as a comma-separated list without regard to case, and close wins over
        // keep-alive when both are named.
        QTest::newRow("Connection: close")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nConnection: Keep-Alive, CLOSE\r\n\r\n")
            << QByteArray("GET") << QByteArray("/") << QString() << 0LL << false;
        // HTTP/1.0 differs in two ways: a missing Host is accepted, where HTTP/1.1 gets 400 for
        // it, and the connection closes unless keep-alive is asked for.
        QTest::newRow("HTTP/1.0 closes")
            << QByteArray("GET / HTTP/1.0\r\n\r\n") << QByteArray("GET") << QByteArray("/")
            << QString() << 0LL << false;
        // The token is cut out at its raw slashes and percent-decoded afterwards. s%2Fcr%20et
        // becomes "s/cr et" and the path is /power/0; decoding first would end the token at "s"
        // and leave "/cr et/power/0" as the path.
        QTest::newRow("a token in the path")
            << QByteArray("PUT /token/s%2Fcr%20et/power/0?since=1 HTTP/1.1\r\nHost: a\r\n\r\n")
            << QByteArray("PUT") << QByteArray("/power/0") << "1" << 0LL << true;
        // With nothing after the token the target is an ordinary path: it stays whole and
        // pathToken is empty, so such a request carries no token.
        QTest::newRow("a token and no path")
            << QByteArray("GET /token/secret HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray("GET")
            << QByteArray("/token/secret") << QString() << 0LL << true;
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << QByteArray("GET")
            << QByteArray("/") << QString() << 0LL << true;
    }
    void servedHeads() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QString, since);
        QFETCH(qint64, bodyLength);
        QFETCH(bool, keepAlive);
        const ParsedHead head = parseHead(bytes);
        QCOMPARE(head.verdict, ParsedHead::Verdict::Complete);
        QCOMPARE(head.request.method, method);
        QCOMPARE(head.request.path, path);
        // Only a path that goes on past it carries a token.
        QCOMPARE(head.request.pathToken,
                 path.startsWith("/power") ? std::optional<QByteArray>("s/cr et") : std::nullopt);
        // A target without a query gives an empty string here, which compares equal to the null
        // QString() in the rows.
        QCOMPARE(head.request.query.queryItemValue(QStringLiteral("since")), since);
        QCOMPARE(head.bodyLength, bodyLength);
        QCOMPARE(head.keepAlive, keepAlive);
        // The head ends where its blank line does: what follows is the body or the next request.
        const qsizetype blank =
            std::max(bytes.indexOf("\r\n\r\n", 4) + 4, bytes.indexOf("\n\n") + 2);
        // A search that fails gives -1, so its sum is 3 or 1 and the max picks the other form. The
        // CRLF search starts at 4 to step over the two empty lines that one row puts before its
        // request line.
        QCOMPARE(head.length, blank);
    }

    // Field names are stored in lower case and looked up in any case. Spaces around a value go
    // while those inside stay, so "  Bearer a b " reads as "Bearer a b". An empty field and an
    // absent one give the same value, and only the headers list tells them apart.
    void fieldsReadAsSent() {
        const ParsedHead head = parseHead(
            "POST /setting HTTP/1.1\r\nHOST: 127.0.0.1:8080\r\nAuthorization:  Bearer a b \r\n"
            "X-Empty:\r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(head.verdict, ParsedHead::Verdict::Complete);
        QCOMPARE(head.request.headers.size(), 4);
        QCOMPARE(head.request.headers[0].first, QByteArray("host"));
        QCOMPARE(head.request.value("Host"), QByteArray("127.0.0.1:8080"));
        QCOMPARE(head.request.value("authorization"), QByteArray("Bearer a b"));
        QCOMPARE(head.request.value("x-empty"), QByteArray());
        QCOMPARE(head.request.value("absent"), QByteArray());
        QCOMPARE(head.request.target, QByteArray("/setting"));
    }

    // Incomplete means that more bytes may still make a good head, so the caller has to keep what
    // it has and read on. A head cut at any of these points must not be refused.
    void incompleteHeads_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a request line") << QByteArray("GET / HT");
        QTest::newRow("no blank line yet") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n");
        QTest::newRow("the blank line's CR only") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r");
        // Empty lines before a request are skipped, so the CRLF pairs here must not be taken for
        // the blank line that ends a head.
        QTest::newRow("empty lines only") << QByteArray("\r\n\r\n\r\n");
    }
    void incompleteHeads() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(parseHead(bytes).verdict, ParsedHead::Verdict::Incomplete);
    }

    void refusedHeads_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        // Content-Length: one, ASCII digits alone, within the bound.
        QTest::newRow("length -1") << withLength("Content-Length: -1\r\n") << 400;
        QTest::newRow("length +13") << withLength("Content-Length: +13\r\n") << 400;
        QTest::newRow("length 0x23") << withLength("Content-Length: 0x23\r\n") << 400;
        // 2^64+35 would wrap to 35 in an unsigned 64-bit number and pass as a small length, so the
        // overflow has to be noticed while the digits are read.
        QTest::newRow("length 2^64+35")
            << withLength("Content-Length: 18446744073709551651\r\n") << 400;
        QTest::newRow("length 35, 35") << withLength("Content-Length: 35, 35\r\n") << 400;
        QTest::newRow("length 1 3") << withLength("Content-Length: 1 3\r\n") << 400;
        QTest::newRow("length empty") << withLength("Content-Length:\r\n") << 400;
        QTest::newRow("two lengths that differ")
            << withLength("Content-Length: 0\r\nContent-Length: 35\r\n") << 400;
        // Repeating the same number does not help: a second Content-Length is refused even when
        // both agree, and the lower-case name shows that fields are matched without regard to
        // case.
        QTest::newRow("two lengths alike")
            << withLength("Content-Length: 35\r\ncontent-length: 35\r\n") << 400;
        // 65537 is 64 KiB and one byte. The number is well formed, so the answer is 413 for its
        // size and not 400.
        QTest::newRow("length past the bound") << withLength("Content-Length: 65537\r\n") << 413;
        QTest::newRow("chunked") << withLength("Transfer-Encoding: chunked\r\n") << 501;
        // Transfer-Encoding decides before the length does: the status is 501 although the
        // Content-Length beside it is valid and matches the body.
        QTest::newRow("chunked beside a length")
            << withLength("Content-Length: 13\r\nTransfer-Encoding: chunked\r\n") << 501;
        // The request line.
        QTest::newRow("no version") << QByteArray("GET /\r\nHost: a\r\n\r\n") << 400;
        QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
        QTest::newRow("lower-case version")
            << QByteArray("GET / http/1.1\r\nHost: a\r\n\r\n") << 400;
        QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\nHost: a\r\n\r\n") << 505;
        QTest::newRow("absolute target")
            << QByteArray("GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
        QTest::newRow("a fragment") << QByteArray("GET /#x HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
        QTest::newRow("a byte past ASCII in the target")
            << QByteArray("GET /\xc3\xa9 HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
        QTest::newRow("a method that is no token")
            << QByteArray("G(T / HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
        // Fields.
        QTest::newRow("no Host in HTTP/1.1") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("two Hosts")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n") << 400;
        QTest::newRow("space before the colon")
            << QByteArray("GET / HTTP/1.1\r\nHost : a\r\n\r\n") << 400;
        QTest::newRow("a folded line")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n") << 400;
        QTest::newRow("no colon") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-A\r\n\r\n") << 400;
        // A lone CR neither ends a line nor belongs to a value. Taken as a line end it would make
        // X-A a second field, taken as text it would become part of the Host.
        QTest::newRow("a bare CR inside a line")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\rX-A: b\r\n\r\n") << 400;
        QTest::newRow("a control byte in a value")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n") << 400;
        // Host is already one field, so adding kMostHeaders more makes one above the bound.
        QByteArray many = "GET / HTTP/1.1\r\nHost: a\r\n";
        for (int i = 0; i < kMostHeaders; ++i) many += "X-" + QByteArray::number(i) + ": b\r\n";
        QTest::newRow("too many fields") << many + "\r\n" << 431;
        QTest::newRow("a head past the bound, whole")
            << "GET / HTTP/1.1\r\nHost: a\r\nX-A: " + QByteArray(kLargestHead, 'a') + "\r\n\r\n"
            << 431;
        // No blank line has come, yet the verdict must be Refused and not Incomplete; otherwise a
        // head that does not end would be buffered without limit.
        QTest::newRow("a head past the bound, without its end")
            << "GET / HTTP/1.1\r\nHost: a\r\nX-A: " + QByteArray(kLargestHead, 'a') << 431;
    }
    void refusedHeads() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        const ParsedHead head = parseHead(bytes);
        QCOMPARE(head.verdict, ParsedHead::Verdict::Refused);
        QCOMPARE(head.status, status);
    }
};

QTEST_GUILESS_MAIN(HttpRequestTest)
#include "http_request_test.moc"
