#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "web/http_request.h"
#include "web/http_responder.h"

class QTcpSocket;

namespace zdroj::web {

// One answer in a connection's queue, in request order: its bytes wait here until the answers
// before it are sent.
struct HttpAnswerSlot {
    QByteArray bytes;     // what is not handed to the socket yet
    bool isHead = false;  // the request was HEAD: no body goes out
    bool answered = false;
    bool stream = false;      // a stream's head was written: it runs until the close
    bool closeAfter = false;  // the connection ends with this answer
    bool http10 = false;      // an HTTP/1.0 client, told when the connection stays
    bool gone = false;        // the connection ended before this answer went out

    // What the answer's Connection header says, nothing when HTTP/1.1 says it by itself.
    QByteArrayView connectionHeader() const {
        if (closeAfter) return "close";
        return http10 ? "keep-alive" : "";
    }
};

// One client's connection: reads its requests one after another, hands each to `dispatch`
// and sends the answers in request order. Lives exactly as long as the client's connection, so
// that what is bound to a client (its settings, a stream's signals) can end with it.
//
// What a client can make it hold is bounded: kMostWaiting requests waiting for their answers
// (more are not read until those are answered), kUnsentLimit bytes not yet taken by the client
// (past it no more is read; a stream is dropped at once, a plain connection when it stays over
// for kOverLimitMs), a request that must be whole within kRequestDeadlineMs of its first byte,
// and kIdleMs of nothing asked and nothing taken before an idle connection is closed (never an
// open stream).
class HttpConnection : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMostWaiting = 8;
    static constexpr qint64 kUnsentLimit = 512 * 1024;
    static constexpr int kOverLimitMs = 10'000;
    static constexpr int kRequestDeadlineMs = 10'000;
    static constexpr int kIdleMs = 30'000;

    // What the service decides for its connections.
    struct Service {
        // Whether a request naming this Host (its value as sent) is served at all.
        std::function<bool(const QByteArray& host)> hostServed;
        // Answers a request that reached the routes.
        std::function<void(const HttpRequest&, HttpResponder)> dispatch;
        // A request refused before any route saw it (`status`: 400, 413, 421, …).
        std::function<void(const QHostAddress& peer, int status)> refused;
    };

    // Takes `socket` (made its child) and serves it until it closes.
    HttpConnection(QTcpSocket* socket, Service service, QObject* parent = nullptr);
    ~HttpConnection() override;

    qint64 unsent() const;
    QHostAddress peer() const { return peer_; }
    bool isOpen() const;
    // Sends what was answered, then closes; for a service that stops.
    void closeNow();

  signals:
    // The client took some of the unsent bytes.
    void written();
    // The connection has ended (it is deleted once the loop comes round).
    void closed();

  private:
    friend class HttpResponder;

    bool paused() const;
    bool idle() const;
    void readRequests();
    void takeRequest(ParsedHead head);
    void refuse(int status);
    void answered();
    void sendAnswered();
    bool streamBytes(HttpAnswerSlot& slot, const QByteArray& bytes);
    void checkUnsent();
    void updateTimers();
    void ended();

    QTcpSocket* socket_;
    Service service_;
    QHostAddress peer_;
    QByteArray received_;
    qsizetype scanned_ = 0;  // of received_, searched for a head's end already
    std::deque<std::shared_ptr<HttpAnswerSlot>> waiting_;
    bool readingEnded_ = false;  // a request closes the connection, or a stream runs
    bool streaming_ = false;     // the answer at the front is a stream
    bool reading_ = false;       // inside readRequests: answers given now do not read again
    bool sending_ = false;       // inside sendAnswered
    bool sendAgain_ = false;     // more was answered meanwhile
    bool ended_ = false;
    QTimer requestDeadline_;
    QTimer idle_;
    QTimer overLimit_;
};

}  // namespace zdroj::web
