#include "web/http_connection.h"

#include <QTcpSocket>

#include "web/http_status.h"

namespace zdroj::web {

namespace {

// Whether `bytes` hold a head's end (a blank line) past `from`; a line ends with CRLF or LF.
bool holdsHeadEnd(const QByteArray& bytes, qsizetype from) {
    from = std::max<qsizetype>(0, from - 2);
    return bytes.indexOf("\n\r\n", from) >= 0 || bytes.indexOf("\n\n", from) >= 0;
}

}  // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Service service, QObject* parent)
    : QObject(parent), socket_(socket), service_(std::move(service)), peer_(socket->peerAddress()) {
    socket_->setParent(this);
    // Qt stops taking bytes from the system once this much waits unread: a client that sends
    // faster than it is answered is held back by TCP, not by the program's memory.
    socket_->setReadBufferSize(kLargestHead + kLargestBody);
    for (QTimer* timer : {&requestDeadline_, &idle_, &overLimit_}) timer->setSingleShot(true);
    requestDeadline_.setInterval(kRequestDeadlineMs);
    idle_.setInterval(kIdleMs);
    overLimit_.setInterval(kOverLimitMs);
    connect(&requestDeadline_, &QTimer::timeout, socket_, &QTcpSocket::abort);
    connect(&overLimit_, &QTimer::timeout, socket_, &QTcpSocket::abort);
    connect(&idle_, &QTimer::timeout, this, [this] {
        // Bytes the client has not taken in all that time will not be taken.
        if (socket_->bytesToWrite() > 0) return socket_->abort();
        socket_->disconnectFromHost();
    });
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (idle()) idle_.start();
        checkUnsent();
        if (ended_) return;
        emit written();
        readRequests();
    });
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::ended);
    updateTimers();
    readRequests();
}

HttpConnection::~HttpConnection() {
    for (const auto& slot : waiting_) slot->gone = true;
}

qint64 HttpConnection::unsent() const {
    qint64 bytes = socket_->bytesToWrite();
    for (const auto& slot : waiting_) bytes += slot->bytes.size();
    return bytes;
}

bool HttpConnection::isOpen() const {
    return !ended_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void HttpConnection::closeNow() {
    if (ended_) return;
    socket_->flush();
    socket_->abort();
    ended();
}

bool HttpConnection::paused() const {
    return readingEnded_ || int(waiting_.size()) >= kMostWaiting || unsent() > kUnsentLimit;
}

bool HttpConnection::idle() const {
    return !ended_ && !streaming_ && waiting_.empty() && received_.isEmpty();
}

void HttpConnection::readRequests() {
    if (ended_ || reading_) return;
    reading_ = true;
    while (!ended_) {
        if (readingEnded_) {
            // Nothing more is served here, but a close must still be seen.
            socket_->skip(socket_->bytesAvailable());
            break;
        }
        if (paused()) {
            // Not the client's delay: its request's time does not run while it waits for us.
            requestDeadline_.stop();
            break;
        }
        const qint64 room = kLargestHead + kLargestBody - received_.size();
        if (room > 0 && socket_->bytesAvailable() > 0) received_ += socket_->read(room);
        // The empty lines a client may send between requests start none.
        qsizetype blank = 0;
        while (blank < received_.size() && (received_[blank] == '\r' || received_[blank] == '\n'))
            ++blank;
        if (blank > 0) {
            received_.remove(0, blank);
            scanned_ = 0;
        }
        if (received_.isEmpty()) break;
        // Counted from the request's first byte: a client that sends a byte now and then does
        // not hold the connection longer for it.
        if (!requestDeadline_.isActive()) requestDeadline_.start();
        if (received_.size() < kLargestHead && !holdsHeadEnd(received_, scanned_)) {
            scanned_ = received_.size();
            break;
        }
        ParsedHead head = parseHead(received_);
        if (head.verdict == ParsedHead::Verdict::Incomplete) {
            scanned_ = received_.size();
            break;
        }
        if (head.verdict == ParsedHead::Verdict::Refused) {
            refuse(head.status);
            break;
        }
        if (received_.size() < head.length + head.bodyLength) break;  // the body comes later
        requestDeadline_.stop();
        takeRequest(std::move(head));
    }
    reading_ = false;
    updateTimers();
}

void HttpConnection::takeRequest(ParsedHead head) {
    HttpRequest request = std::move(head.request);
    request.body = received_.mid(head.length, head.bodyLength);
    received_.remove(0, head.length + head.bodyLength);
    scanned_ = 0;
    request.peer = peer_;
    request.localAddress = socket_->localAddress();
    request.localPort = socket_->localPort();
    if (!service_.hostServed(request.value("host"))) return refuse(421);

    auto slot = std::make_shared<HttpAnswerSlot>();
    slot->isHead = request.isHead();
    slot->closeAfter = !head.keepAlive;
    slot->http10 = head.http10;
    if (slot->closeAfter) readingEnded_ = true;
    waiting_.push_back(slot);
    service_.dispatch(request, HttpResponder(this, slot));
}

void HttpConnection::refuse(int status) {
    // What follows a refused request cannot be read reliably: the connection ends after it.
    readingEnded_ = true;
    received_.clear();
    scanned_ = 0;
    auto slot = std::make_shared<HttpAnswerSlot>();
    slot->closeAfter = true;
    waiting_.push_back(slot);
    HttpResponder(this, slot).write(status, "text/plain; charset=utf-8", statusText(status) + '\n');
    service_.refused(peer_, status);
}

void HttpConnection::answered() { sendAnswered(); }

void HttpConnection::sendAnswered() {
    // Handing bytes to the system may tell at once that some were taken, which reads and answers
    // more: that answer is sent by the loop below, never by a call inside it.
    if (sending_) {
        sendAgain_ = true;
        return;
    }
    sending_ = true;
    do {
        sendAgain_ = false;
        bool wrote = false;
        while (!ended_ && !waiting_.empty() && waiting_.front()->answered) {
            const std::shared_ptr<HttpAnswerSlot> front = waiting_.front();
            if (!front->bytes.isEmpty()) {
                socket_->write(front->bytes);
                front->bytes.clear();
                wrote = true;
            }
            if (front->stream) {
                // The stream runs until the close: nothing behind it is read or sent.
                streaming_ = true;
                readingEnded_ = true;
                while (waiting_.size() > 1) {
                    waiting_.back()->gone = true;
                    waiting_.pop_back();
                }
                break;
            }
            waiting_.pop_front();
            if (front->closeAfter) {
                for (const auto& slot : waiting_) slot->gone = true;
                waiting_.clear();
                socket_->disconnectFromHost();
                break;
            }
        }
        // To the system at once rather than when the loop comes round: a client waiting for
        // this answer gets it sooner, and a busy connection costs fewer wake-ups.
        if (wrote && !ended_ && socket_->state() == QAbstractSocket::ConnectedState)
            socket_->flush();
    } while (sendAgain_ && !ended_);
    sending_ = false;
    checkUnsent();
    if (ended_) return;
    updateTimers();
    readRequests();
}

bool HttpConnection::streamBytes(HttpAnswerSlot& slot, const QByteArray& bytes) {
    if (ended_ || slot.gone) return false;
    if (streaming_ && waiting_.front().get() == &slot)
        socket_->write(bytes);
    else
        slot.bytes += bytes;
    // A stream's client that does not take it is dropped at once: it would only fall further
    // behind, and the program holds its bytes meanwhile.
    if (unsent() > kUnsentLimit) {
        socket_->abort();
        ended();
        return false;
    }
    return true;
}

void HttpConnection::checkUnsent() {
    if (ended_) return;
    if (unsent() <= kUnsentLimit) {
        overLimit_.stop();
        return;
    }
    if (streaming_) {
        socket_->abort();
        ended();
        return;
    }
    if (!overLimit_.isActive()) overLimit_.start();
}

void HttpConnection::updateTimers() {
    if (ended_) return;
    if (!idle())
        idle_.stop();
    else if (!idle_.isActive())
        idle_.start();
}

void HttpConnection::ended() {
    if (ended_) return;
    ended_ = true;
    for (const auto& slot : waiting_) slot->gone = true;
    waiting_.clear();
    requestDeadline_.stop();
    idle_.stop();
    overLimit_.stop();
    emit closed();
    deleteLater();
}

}  // namespace zdroj::web
