#pragma once

#include <QByteArray>
#include <QPointer>
#include <memory>

#include "web/http_request.h"

namespace zdroj::web {

class HttpConnection;
struct HttpAnswerSlot;

// The answer to one request. A handler may answer at once or keep it (it is movable) and
// answer later; the connection sends its answers in the order of its requests whatever order
// they are given in. One that is dropped unanswered answers 500, so that the answers behind it
// are not held up for ever.
class HttpResponder {
  public:
    HttpResponder(HttpConnection* connection, std::shared_ptr<HttpAnswerSlot> slot);
    HttpResponder(HttpResponder&& other) noexcept = default;
    HttpResponder& operator=(HttpResponder&& other) noexcept;
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;
    ~HttpResponder();

    // The whole answer with its Content-Length; the body is left out for HEAD. Once.
    void write(int status, const QByteArray& contentType, const QByteArray& body,
               const HttpHeaders& extra = {});
    // The head of a stream without Content-Length that runs until the connection closes (an
    // event stream): the connection reads no request after this one. For HEAD, only the head.
    void writeHead(int status, const HttpHeaders& headers);
    // More of the stream; false once the client is gone or was dropped for not reading.
    bool writeChunk(const QByteArray& bytes);

    // The client is still there and this answer still takes bytes.
    bool isOpen() const;
    // What waits for the client on this connection, this answer's bytes among it.
    qint64 unsent() const;
    HttpConnection* connection() const;

  private:
    void answerIfForgotten();

    QPointer<HttpConnection> connection_;
    std::shared_ptr<HttpAnswerSlot> slot_;
};

}  // namespace zdroj::web
