// The HTTP service's own rules, whatever the routes: answers in request order however late a
// handler answers, the requests waiting per connection bounded, an answer a handler forgot,
// HEAD and 404/405, the Host names a loopback socket serves, event streams and their bound,
// the connections per address and in all, the refusals told once a second, and a Czech reason
// when it cannot listen.
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <vector>

#include "web/http_service.h"

using zdroj::options::HostPort;
using zdroj::web::HttpConnection;
using zdroj::web::HttpRequest;
using zdroj::web::HttpResponder;
using zdroj::web::HttpService;

namespace {

// The longest a wait may take before the test fails; the waits end as soon as their condition
// holds, so a larger value does not slow a passing run.
constexpr int kWaitMs = 5000;

// A service on a free loopback port, and the lines it tells.
struct Served {
    // Declared before `http`, whose callback appends to it: members are built in order and
    // destroyed in reverse, so the list exists for as long as the service can tell a line. The
    // callback holds `this`, so a Served must stay where it was built.
    QStringList told;
    HttpService http{[this](const QString& line) { told.append(line); }};

    explicit Served(const QHostAddress& host = QHostAddress::LocalHost) {
        // Port 0 lets the system choose a free port, which the tests then read from http.port(). A
        // constructor cannot return a failure, so qFatal ends the run.
        if (!http.listen(HostPort{host, 0})) qFatal("cannot listen");
    }
    void text(const QByteArray& path, const QByteArray& body) {
        // The body is captured by value because the handler runs later, from the event loop, when
        // the argument is gone.
        http.route("GET", path, [body](const HttpRequest&, HttpResponder responder) {
            responder.write(200, "text/plain", body);
        });
    }
};

std::unique_ptr<QTcpSocket> connectTo(quint16 port, const QHostAddress& from = {}) {
    auto socket = std::make_unique<QTcpSocket>();
    // Binding before the connect sets the address the service sees as the peer, which is how
    // connectionsBounded poses as several clients. Port 0 leaves the source port to the system.
    if (!from.isNull()) socket->bind(from, 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

// Everything the service sends back to `raw` until it closes the connection (or `ms` pass).
QByteArray exchange(quint16 port, const QByteArray& raw, int ms = kWaitMs) {
    auto socket = connectTo(port);
    // The connect is still under way here; the socket keeps the bytes and sends them once it is
    // connected. The last request in `raw` should make the service close, otherwise the wait below
    // lasts the whole of `ms`.
    socket->write(raw);
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        },
        ms);
    return got + socket->readAll();
}

// The answers' bodies in `bytes`, in order, read by their Content-Length.
QList<QByteArray> bodies(QByteArray bytes) {
    QList<QByteArray> found;
    // One answer is taken off the front per turn. The head is lower-cased for the search, and 16
    // is the length of "content-length: "; an answer without the field counts as having an empty
    // body. A HEAD answer does not fit here: it names a length with no body behind it, so the next
    // answer would be swallowed.
    for (qsizetype end; (end = bytes.indexOf("\r\n\r\n")) >= 0;) {
        const QByteArray head = bytes.first(end).toLower();
        const qsizetype field = head.indexOf("content-length: ");
        const qsizetype length =
            field < 0 ? 0 : head.mid(field + 16, head.indexOf('\r', field) - field - 16).toInt();
        found.append(bytes.mid(end + 4, length));
        bytes.remove(0, end + 4 + length);
    }
    return found;
}

QList<int> statuses(const QByteArray& bytes) {
    QList<int> found;
    // Finds the status lines by their text alone, so a body must not contain "HTTP/1.1 ". The step
    // of 9 is that text's length, and the three bytes after it are the code. The service answers
    // HTTP/1.0 requests with HTTP/1.1 too, so those are found as well.
    for (qsizetype at = 0; (at = bytes.indexOf("HTTP/1.1 ", at)) >= 0; at += 9)
        found.append(bytes.mid(at + 9, 3).toInt());
    return found;
}

// What is passed as `more` has to end in CRLF, since the one added after it is the head's blank
// line.
QByteArray get(const QByteArray& path, const QByteArray& more = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

}  // namespace

class HttpServiceTest : public QObject {
    Q_OBJECT

  private slots:
    void answersInRequestOrder() {
        Served served;
        served.text("/fast", "fast");
        served.http.route("GET", "/slow", [](const HttpRequest&, HttpResponder responder) {
            // The shared pointer keeps the responder alive until the timer fires. Dropped at the
            // handler's return it would count as a forgotten answer and give 500.
            auto later = std::make_shared<HttpResponder>(std::move(responder));
            QTimer::singleShot(100, [later] { later->write(200, "text/plain", "slow"); });
        });
        // The four requests go out in one write, so /fast can be answered while /slow still waits.
        // The last one asks for the close that ends the exchange.
        const QByteArray got =
            exchange(served.http.port(), get("/slow") + get("/fast") + get("/slow") +
                                             get("/fast", "Connection: close\r\n"));
        QCOMPARE(bodies(got), (QList<QByteArray>{"slow", "fast", "slow", "fast"}));
    }

    void waitingRequestsBounded() {
        Served served;
        std::vector<HttpResponder> held;
        served.http.route("GET", "/held", [&held](const HttpRequest&, HttpResponder responder) {
            held.push_back(std::move(responder));
        });
        auto socket = connectTo(served.http.port());
        QByteArray twelve;
        for (int i = 0; i < 12; ++i) twelve += get("/held");
        socket->write(twelve);
        QTRY_COMPARE_WITH_TIMEOUT(int(held.size()), HttpConnection::kMostWaiting, kWaitMs);
        // The count has already reached the bound; this pause gives a ninth request time to slip
        // through before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(int(held.size()), HttpConnection::kMostWaiting);
        // Answered, they make room: the rest is read.
        std::vector<HttpResponder> first = std::move(held);
        // The responders are moved out before they are answered, because an answer makes room for
        // a waiting request and its handler pushes into `held`. Pushing into the vector being
        // walked could invalidate the loop's iterators.
        held.clear();
        for (HttpResponder& responder : first) responder.write(200, "text/plain", "x");
        // Of the twelve requests eight were held at first, so four are left, and they come to the
        // handler without another byte from the client.
        QTRY_COMPARE_WITH_TIMEOUT(int(held.size()), 4, kWaitMs);
        for (HttpResponder& responder : held) responder.write(200, "text/plain", "y");
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += socket->readAll(), bodies(got).size() == 12), kWaitMs);
        QCOMPARE(bodies(got).count("x"), 8);
    }

    void forgottenAnswerIs500() {
        Served served;
        served.text("/fast", "fast");
        // The responder is taken by value and destroyed unanswered as the handler returns, which
        // the service turns into a 500. The connection survives it, so the /fast behind it still
        // gets its 200.
        served.http.route("GET", "/forgets", [](const HttpRequest&, HttpResponder) {});
        const QByteArray got =
            exchange(served.http.port(), get("/forgets") + get("/fast", "Connection: close\r\n"));
        QCOMPARE(statuses(got), (QList<int>{500, 200}));
        QCOMPARE(bodies(got).last(), QByteArray("fast"));
    }

    void headAndUnknown() {
        Served served;
        served.text("/page", "twelve bytes");
        served.http.route("POST", "/page", [](const HttpRequest& request, HttpResponder responder) {
            responder.write(200, "text/plain", request.body);
        });
        const QByteArray got =
            exchange(served.http.port(),
                     "HEAD /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get("/page") +
                         "POST /page HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nbody" +
                         get("/nowhere") + "PUT /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                         get("/page", "Connection: close\r\n"));
        // The statuses follow the six requests in order. PUT on /page is 405 because the path has
        // other methods, whereas /nowhere has none and is 404; neither ends the connection, as the
        // last GET shows.
        QCOMPARE(statuses(got), (QList<int>{200, 200, 200, 404, 405, 200}));
        // HEAD: GET's length, no body (the next answer follows its head at once).
        QVERIFY(got.startsWith("HTTP/1.1 200 OK\r\n"));
        const qsizetype headEnd = got.indexOf("\r\n\r\n") + 4;
        QVERIFY(got.first(headEnd).contains("Content-Length: 12\r\n"));
        QVERIFY(got.sliced(headEnd).startsWith("HTTP/1.1 200"));
        // HEAD is listed although no route was made for it: it comes with the GET route.
        QVERIFY(got.contains("Allow: GET, HEAD, POST\r\n"));
        QVERIFY(got.contains("\r\n\r\nbody"));
    }

    void loopbackHostNames_data() {
        QTest::addColumn<QByteArray>("host");  // %1: the listening port
        QTest::addColumn<bool>("served");
        QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1") << true;
        QTest::newRow("127.0.0.1:port") << QByteArray("127.0.0.1:%1") << true;
        QTest::newRow("localhost:port") << QByteArray("localhost:%1") << true;
        QTest::newRow("LocalHost") << QByteArray("LocalHost") << true;
        QTest::newRow("[::1]:port") << QByteArray("[::1]:%1") << true;
        // Putting a 1 before the port makes a different number, for example 140000 for 40000,
        // whatever port the system chose.
        QTest::newRow("another port") << QByteArray("127.0.0.1:1%1") << false;
        QTest::newRow("an empty port") << QByteArray("localhost:") << false;
        QTest::newRow("another name") << QByteArray("rebind.example:%1") << false;
        QTest::newRow("a name ending in localhost") << QByteArray("evil-localhost") << false;
        QTest::newRow("loopback as a subdomain") << QByteArray("127.0.0.1.rebind.example") << false;
        QTest::newRow("another loopback address") << QByteArray("127.0.0.2") << false;
        QTest::newRow("none (HTTP/1.0)") << QByteArray() << false;
    }
    void loopbackHostNames() {
        QFETCH(QByteArray, host);
        QFETCH(bool, served);
        Served service;
        int ran = 0;
        service.http.route("POST", "/setting", [&ran](const HttpRequest&, HttpResponder responder) {
            ++ran;
            responder.write(200, "text/plain", "set");
        });
        const QByteArray named = host.replace("%1", QByteArray::number(service.http.port()));
        // HTTP/1.0 serves two ends: the service closes after its answer without being asked, and a
        // request without Host gets past the parser, which would refuse it with 400 in HTTP/1.1.
        // The 421 thus comes from the check of the name.
        const QByteArray got = exchange(
            service.http.port(), "POST /setting HTTP/1.0\r\n" +
                                     (named.isEmpty() ? QByteArray() : "Host: " + named + "\r\n") +
                                     "Content-Length: 2\r\n\r\n{}");
        QCOMPARE(statuses(got), QList<int>{served ? 200 : 421});
        // Refused before any route: nothing was set.
        QCOMPARE(ran, served ? 1 : 0);
    }

    // The client still connects over loopback here, so what lifts the check is the address the
    // service listens on, not where the client comes from. The Host's port 80 need not match the
    // listening port either.
    void anyHostOutsideLoopback() {
        Served served(QHostAddress::AnyIPv4);
        served.text("/", "page");
        const QByteArray got = exchange(served.http.port(),
                                        "GET / HTTP/1.1\r\nHost: zdroj.lab:80\r\nConnection: "
                                        "close\r\n\r\n");
        QCOMPARE(statuses(got), QList<int>{200});
    }

    void streamRunsUntilTheClose() {
        Served served;
        std::vector<HttpResponder> streams;
        int asked = 0;
        served.http.route("GET", "/events", [&](const HttpRequest&, HttpResponder responder) {
            ++asked;
            responder.writeHead(200, {{"Content-Type", "text/event-stream"}});
            responder.writeChunk("data: 1\n\n");
            // Keeping the responder is what keeps the stream open after the handler returns; the
            // test writes its later events through it.
            streams.push_back(std::move(responder));
        });
        auto socket = connectTo(served.http.port());
        // Both requests are sent at once so that the second already waits behind the stream when
        // it starts; `asked` staying at 1 shows that it is not handled.
        socket->write(get("/events") + get("/events"));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += socket->readAll()).endsWith("data: 1\n\n"), kWaitMs);
        QVERIFY(streams.at(0).writeChunk("data: 2\n\n"));
        QTRY_VERIFY_WITH_TIMEOUT((got += socket->readAll()).endsWith("data: 2\n\n"), kWaitMs);
        QVERIFY(got.contains("Connection: close\r\n"));
        // A stream has no length known beforehand, so its end is the end of the connection, and
        // the head says so with Connection: close.
        QVERIFY(!got.contains("Content-Length"));
        // Past the stream no request is read, and silence does not end it.
        QTest::qWait(200);
        QCOMPARE(asked, 1);
        socket->close();
        // The service learns of the client's close from its event loop, so isOpen() turns false a
        // little later. From then on writeChunk returns false, which is how a feed finds out that
        // it can drop the stream.
        QTRY_VERIFY_WITH_TIMEOUT(!streams.at(0).isOpen(), kWaitMs);
        QVERIFY(!streams.at(0).writeChunk("data: 3\n\n"));
    }

    void streamBoundedForAClientThatDoesNotRead_data() {
        QTest::addColumn<bool>("reads");
        QTest::newRow("a client that reads") << true;
        QTest::newRow("a client that does not") << false;
    }
    void streamBoundedForAClientThatDoesNotRead() {
        QFETCH(bool, reads);
        Served served;
        std::optional<HttpResponder> stream;
        served.http.route("GET", "/events", [&](const HttpRequest&, HttpResponder responder) {
            responder.writeHead(200, {{"Content-Type", "text/event-stream"}});
            stream.emplace(std::move(responder));
        });
        auto socket = connectTo(served.http.port());
        // With a full 4096-byte buffer the socket stops taking data from the system. The system's
        // own buffers then fill, and what the service writes after that piles up in its connection
        // as unsent bytes.
        if (!reads) socket->setReadBufferSize(4096);  // what it does not read stays in the system
        socket->write(get("/events"));
        QTRY_VERIFY_WITH_TIMEOUT(stream.has_value(), kWaitMs);
        // A QPointer turns null when its object is destroyed, so the end of the test can see that
        // the connection itself is gone and not merely closed.
        QPointer<HttpConnection> connection = stream->connection();
        const QByteArray chunk(64 * 1024, 'x');
        qint64 sent = 0;
        qint64 taken = 0;
        bool open = true;
        // Written as a feed writes: what waits is let go out before more follows.
        while (open && sent < 16 * 1024 * 1024) {
            open = stream->writeChunk(chunk);
            if (open) sent += chunk.size();
            (void)QTest::qWaitFor(
                [&] {
                    if (reads) taken += socket->readAll().size();
                    // Waiting until the next chunk fits below kUnsentLimit lets a reading client
                    // take the full 16 MiB, 256 chunks of 64 KiB. For the other client the wait
                    // gives up after 20 ms and writes regardless, so the unsent bytes grow until
                    // writeChunk fails.
                    return !stream->isOpen() ||
                           stream->unsent() < HttpConnection::kUnsentLimit - chunk.size();
                },
                reads ? kWaitMs : 20);
        }
        if (reads) {
            QVERIFY(open);
            QCOMPARE(sent, 16 * 1024 * 1024);
        } else {
            QVERIFY(!open);
            QVERIFY(sent < 16 * 1024 * 1024);
            QTRY_VERIFY_WITH_TIMEOUT(connection.isNull(), kWaitMs);
        }
    }

    void connectionsBounded_data() {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("kept");
        QTest::newRow("per address") << 1 << HttpService::kMaxPerPeer;
        QTest::newRow("in all") << 9 << HttpService::kMaxConnections;
    }
    void connectionsBounded() {
        QFETCH(int, addresses);
        QFETCH(int, kept);
        Served served;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        // A few at a time, within what the system queues for the server.
        for (int i = 0; i < kept + 8; ++i) {
            const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + i % addresses));
            sockets.push_back(connectTo(served.http.port(), from));
            // Every sixteenth connect waits until the service has accepted those so far: at i = 15
            // the count must be 16. Past `kept` the count no longer grows, so there is nothing to
            // wait for.
            if (i % 16 == 15 && i < kept)
                QTRY_COMPARE_WITH_TIMEOUT(served.http.connectionCount(), i + 1, kWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(served.http.connectionCount(), kept, kWaitMs);
        const auto closed = [&] {
            return std::count_if(sockets.begin(), sockets.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        };
        // The eight connections above the bound are accepted by the system and then closed by the
        // service, so their clients see an end and do not hang.
        QTRY_COMPARE_WITH_TIMEOUT(closed(), 8, kWaitMs);
        // One leaving frees its place.
        sockets.front()->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(served.http.connectionCount(), kept - 1, kWaitMs);
        // No route is set, so 404 is the proper answer, and it proves that the new connection was
        // taken in and its request read.
        QCOMPARE(statuses(exchange(served.http.port(), get("/", "Connection: close\r\n"))),
                 QList<int>{404});
    }

    // A client that opens, uses and closes connections faster than the loop turns: when its
    // next connection comes, the ends of the earlier ones wait unread, yet their places are free.
    void closedConnectionsFreeTheirPlaces_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("part of a request") << QByteArray("GET / HT");
        QTest::newRow("a whole request") << get("/");
    }
    void closedConnectionsFreeTheirPlaces() {
        QFETCH(QByteArray, sent);
        Served served;
        served.text("/", "page");
        // Blocking calls only: the service's loop does not turn until the last one is sent.
        for (int i = 0; i < HttpService::kMaxPerPeer + 16; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, served.http.port());
            // This succeeds although the service has accepted nothing yet, because the system
            // completes connections to a listening socket by itself and queues them.
            QVERIFY(socket.waitForConnected(kWaitMs));
            if (!sent.isEmpty()) {
                socket.write(sent);
                QVERIFY(socket.waitForBytesWritten(kWaitMs));
            }
            socket.close();
        }
        QCOMPARE(statuses(exchange(served.http.port(), get("/", "Connection: close\r\n"))),
                 QList<int>{200});
    }

    void refusalsToldOnceASecond() {
        Served served;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(statuses(exchange(served.http.port(), "GET / HTTP/9.9\r\n\r\n")),
                     QList<int>{505});
        // The five exchanges must fit within one second for this count: the first refusal is told
        // at once, the other four are held back and told together as "další 4" when the second is
        // over.
        QCOMPARE(served.told.size(), 2);  // where it listens, then the first refusal
        QVERIFY(served.told.last().contains(QStringLiteral("odmítnut")));
        QTRY_COMPARE_WITH_TIMEOUT(served.told.size(), 3, 3000);
        QVERIFY2(served.told.last().contains(QStringLiteral("další 4")),
                 qPrintable(served.told.last()));
        // Longer than the one-second period, to show that a period without refusals tells nothing.
        QTest::qWait(1200);
        QCOMPARE(served.told.size(), 3);
    }

    void cannotListenInCzech() {
        QTcpServer taken;
        // Without a port given, listen() takes a free one and keeps it occupied, so the service's
        // attempt on the same address and port has to fail.
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        QStringList told;
        HttpService http([&told](const QString& line) { told.append(line); });
        QVERIFY(!http.listen(HostPort{QHostAddress::LocalHost, taken.serverPort()}));
        // One line is told for the failure, and none that claims to be listening.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral("adresa je už obsazená")), qPrintable(told[0]));
    }
};

// The guiless main creates a QCoreApplication, whose event loop the sockets and timers of these
// tests need; no display is required.
QTEST_GUILESS_MAIN(HttpServiceTest)
#include "http_service_test.moc"
