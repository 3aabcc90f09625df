/*
 * Turns a handler's answer into bytes in its shared slot, then tells the connection, which does
 * the sending. write() fills a slot once with a whole answer; writeHead() opens a stream that
 * writeChunk() feeds through the connection. A slot still unanswered when its responder goes gets
 * a 500.
 */
#include "web/http_responder.h"

#include "web/http_connection.h"
#include "web/http_status.h"

namespace zdroj::web {

HttpResponder::HttpResponder(HttpConnection* connection, std::shared_ptr<HttpAnswerSlot> slot)
    : connection_(connection), slot_(std::move(slot)) {}

HttpResponder& HttpResponder::operator=(HttpResponder&& other) noexcept {
    if (this == &other) return *this;
    // Must run before the members are replaced: the 500 goes to the slot held until now.
    answerIfForgotten();
    connection_ = std::move(other.connection_);
    slot_ = std::move(other.slot_);
    return *this;
}

HttpResponder::~HttpResponder() { answerIfForgotten(); }

void HttpResponder::answerIfForgotten() {
    // A moved-from responder has a null slot_, so its destructor answers nothing.
    if (slot_ && !slot_->answered && isOpen())
        write(500, "text/plain; charset=utf-8", statusText(500));
}

void HttpResponder::write(int status, const QByteArray& contentType, const QByteArray& body,
                          const HttpHeaders& extra) {
    if (!slot_ || slot_->answered || !isOpen()) return;
    HttpHeaders headers = extra;
    if (!contentType.isEmpty()) headers.prepend({"Content-Type", contentType});
    // Counts the body even for HEAD: a 5-byte body gives Content-Length 5, though none of it is
    // sent.
    headers.append({"Content-Length", QByteArray::number(body.size())});
    slot_->bytes = responseHead(status, headers, slot_->connectionHeader());
    if (!slot_->isHead) slot_->bytes += body;
    slot_->answered = true;
    connection_->answered();
}

void HttpResponder::writeHead(int status, const HttpHeaders& headers) {
    if (!slot_ || slot_->answered || !isOpen()) return;
    // A stream ends only with its connection: the client is told so.
    slot_->closeAfter = true;
    // Built after closeAfter is set, since connectionHeader() reads it to say "close".
    slot_->bytes = responseHead(status, headers, slot_->connectionHeader());
    slot_->answered = true;
    // False for HEAD, so that writeChunk() refuses a body.
    slot_->stream = !slot_->isHead;
    connection_->answered();
}

bool HttpResponder::writeChunk(const QByteArray& bytes) {
    if (!slot_ || !slot_->stream || !isOpen()) return false;
    return connection_->streamBytes(*slot_, bytes);
}

bool HttpResponder::isOpen() const {
    return slot_ && !slot_->gone && connection_ && connection_->isOpen();
}

qint64 HttpResponder::unsent() const { return connection_ ? connection_->unsent() : 0; }

HttpConnection* HttpResponder::connection() const { return connection_; }

}  // namespace zdroj::web
