#include "web/http_service.h"

#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <memory>
#include <vector>

#include "model/texts.h"

namespace zdroj::web {

// A QTcpServer that holds at most kMaxConnections sockets and closes those that fall silent.
// The HTTP server takes a socket's signals for itself when it turns it into a WebSocket, so
// what is kept of a socket lives in an object of its own, a child of the socket.
class HttpService::BoundedTcpServer : public QTcpServer {
  public:
    explicit BoundedTcpServer(QObject* parent) : QTcpServer(parent) {}

    // Every socket open now.
    std::vector<QTcpSocket*> sockets() const {
        std::vector<QTcpSocket*> open;
        for (const Watch* watch : *watches_) open.push_back(watch->socket);
        return open;
    }
    // A WebSocket answers pings instead: its socket is no longer timed here. Whatever its
    // client sends (a ping is answered by Qt itself) must leave the unsent answers bounded.
    void untime(const QHostAddress& peer, quint16 port) {
        for (Watch* watch : *watches_) {
            QTcpSocket* socket = watch->socket;
            if (socket->peerPort() != port || socket->peerAddress() != peer) continue;
            watch->idle.stop();
            connect(socket, &QTcpSocket::readyRead, watch, [socket] {
                if (socket->bytesToWrite() > kUnsentLimit) socket->abort();
            });
        }
    }

  protected:
    void incomingConnection(qintptr descriptor) override {
        if (int(watches_->size()) >= kMaxConnections) {
            // Refused before Qt makes anything of it: a flood costs a descriptor for a moment.
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // A request that does not fit never completes, and its silent socket is closed in time:
        // nobody makes the program hold more than this for them.
        socket->setReadBufferSize(kLargestRequest);
        new Watch(socket, watches_);
        addPendingConnection(socket);
    }

  private:
    struct Watch : QObject {
        Watch(QTcpSocket* watched, std::shared_ptr<std::vector<Watch*>> all)
            : QObject(watched), socket(watched), watches(std::move(all)) {
            watches->push_back(this);
            idle.setSingleShot(true);
            idle.setInterval(kIdleTimeoutMs);
            connect(&idle, &QTimer::timeout, socket, &QTcpSocket::abort);
            connect(socket, &QTcpSocket::readyRead, &idle, qOverload<>(&QTimer::start));
            idle.start();
        }
        ~Watch() override { watches->erase(std::find(watches->begin(), watches->end(), this)); }
        QTcpSocket* socket;
        // Shared: a socket may outlive the server that took it (a WebSocket's is its own).
        std::shared_ptr<std::vector<Watch*>> watches;
        QTimer idle;
    };

    std::shared_ptr<std::vector<Watch*>> watches_ = std::make_shared<std::vector<Watch*>>();
};

HttpService::HttpService(Tell tell, bool withToken, QObject* parent)
    : QObject(parent),
      tell_(std::move(tell)),
      withToken_(withToken),
      tcp_(new BoundedTcpServer(this)) {
    connect(&http_, &QAbstractHttpServer::newWebSocketConnection, this,
            &HttpService::takeWebSockets);
}

HttpService::~HttpService() { close(); }

bool HttpService::listen(const options::HostPort& address) {
    if (!tcp_->listen(address.host, address.port)) {
        tell_(texts::httpCannotListen(options::hostPortText(address.host, address.port),
                                      tcp_->errorString()));
        return false;
    }
    http_.bind(tcp_);
    tell_(texts::httpListening(options::hostPortText(address.host, tcp_->serverPort())));
    if (!address.host.isLoopback()) tell_(texts::httpReachableFromOutside(withToken_));
    return true;
}

quint16 HttpService::port() const { return tcp_->serverPort(); }

QHostAddress HttpService::address() const { return tcp_->serverAddress(); }

void HttpService::close() {
    tcp_->close();
    // What was last sent (a page's close frame) goes out before the socket is dropped.
    for (QTcpSocket* socket : tcp_->sockets()) {
        socket->flush();
        socket->abort();
    }
}

void HttpService::takeWebSockets() {
    while (http_.hasPendingWebSocketConnections()) {
        QWebSocket* socket = http_.nextPendingWebSocketConnection().release();
        tcp_->untime(socket->peerAddress(), socket->peerPort());
        // The page sends nothing the program needs; nothing large is taken from anyone.
        socket->setMaxAllowedIncomingFrameSize(kLargestMessage);
        socket->setMaxAllowedIncomingMessageSize(kLargestMessage);
        // A browser answers pings by itself; a page that misses three is gone.
        auto* ping = new QTimer(socket);
        ping->setInterval(kPingIntervalMs);
        auto unanswered = std::make_shared<int>(0);
        connect(socket, &QWebSocket::pong, ping, [unanswered] { *unanswered = 0; });
        connect(ping, &QTimer::timeout, socket, [socket, unanswered] {
            if (++*unanswered > 3) return socket->abort();
            socket->ping();
        });
        ping->start();
        emit webSocketOpened(socket);
    }
}

}  // namespace zdroj::web
