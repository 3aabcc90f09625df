#include "web/http_service.h"

#include <unistd.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "model/texts.h"

namespace zdroj::web {

// A QTcpServer that holds at most kMaxConnections sockets and closes those that fall silent.
class HttpService::BoundedTcpServer : public QTcpServer {
  public:
    explicit BoundedTcpServer(QObject* parent) : QTcpServer(parent) {}

    int open() const { return open_; }

  protected:
    void incomingConnection(qintptr descriptor) override {
        if (open_ >= kMaxConnections) {
            // Refused before Qt makes anything of it: a flood costs a descriptor for a moment.
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        // The HTTP server lets a socket go (deleteLater) once its client disconnects, and a
        // WebSocket its own once closed; both go with this server at the latest.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(kIdleTimeoutMs);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, idle, qOverload<>(&QTimer::start));
        idle->start();
        addPendingConnection(socket);
    }

  private:
    int open_ = 0;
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

bool HttpService::listen(const scpi::ListenAddress& address) {
    if (!tcp_->listen(address.host, address.port)) {
        tell_(texts::httpCannotListen(scpi::addressText(address.host, address.port),
                                      tcp_->errorString()));
        return false;
    }
    http_.bind(tcp_);
    tell_(texts::httpListening(scpi::addressText(address.host, tcp_->serverPort())));
    if (!address.host.isLoopback()) tell_(texts::httpReachableFromOutside(withToken_));
    return true;
}

quint16 HttpService::port() const { return tcp_->serverPort(); }

QHostAddress HttpService::address() const { return tcp_->serverAddress(); }

void HttpService::close() {
    tcp_->close();
    // What was last sent (a page's close frame) goes out before the socket is dropped.
    for (QTcpSocket* socket : tcp_->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->flush();
        socket->abort();
    }
}

void HttpService::takeWebSockets() {
    while (http_.hasPendingWebSocketConnections()) {
        QWebSocket* socket = http_.nextPendingWebSocketConnection().release();
        // The browser answers pings; its answer is what keeps the connection from going idle.
        auto* ping = new QTimer(socket);
        ping->setInterval(kPingIntervalMs);
        connect(ping, &QTimer::timeout, socket, [socket] { socket->ping(); });
        ping->start();
        emit webSocketOpened(socket);
    }
}

}  // namespace zdroj::web
