#include "web/page_feed.h"

#include <QWebSocket>
#include <algorithm>

#include "web/http_service.h"

namespace zdroj::web {

PageFeed::PageFeed(QObject* parent) : QObject(parent) {}

PageFeed::~PageFeed() {
    for (QWebSocket* socket : sockets_) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

void PageFeed::add(QWebSocket* socket, const QString& greeting) {
    socket->setParent(this);
    if (closed_ || size() >= kMaxPages) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("příliš mnoho stránek"));
        socket->deleteLater();
        return;
    }
    sockets_.push_back(socket);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { forget(socket); });
    // The page says nothing the program acts on: what it sets goes by HTTP, where the token is
    // checked.
    sendTo(socket, greeting);
}

void PageFeed::send(const QString& message) {
    // A copy: a socket dropped while sending leaves the list.
    const std::list<QWebSocket*> sockets = sockets_;
    for (QWebSocket* socket : sockets) sendTo(socket, message);
}

void PageFeed::closeAll(const QString& message, const QString& reason) {
    send(message);
    closed_ = true;
    const std::list<QWebSocket*> sockets = sockets_;
    for (QWebSocket* socket : sockets)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, reason);
}

void PageFeed::sendTo(QWebSocket* socket, const QString& message) {
    if (socket->bytesToWrite() > HttpService::kUnsentLimit) {
        // A page that has not taken what waits for it would otherwise grow without end.
        forget(socket);
        socket->abort();
        return;
    }
    socket->sendTextMessage(message);
}

void PageFeed::forget(QWebSocket* socket) {
    const auto found = std::find(sockets_.begin(), sockets_.end(), socket);
    if (found == sockets_.end()) return;
    sockets_.erase(found);
    socket->disconnect(this);
    socket->deleteLater();
}

}  // namespace zdroj::web
