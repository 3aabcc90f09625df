#include "web/http_service.h"

#include <QTcpSocket>

#include "scpi/listen_failure.h"
#include "web/http_status.h"

namespace zdroj::web {

namespace {

// One client is one address, whichever family its connection came in on.
QHostAddress clientAddress(const QHostAddress& peer) {
    bool isIPv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : peer;
}

texts::HttpRefusal refusalOf(int status) {
    switch (status) {
        case 413:
            return texts::HttpRefusal::BodyTooLarge;
        case 421:
            return texts::HttpRefusal::ForeignHost;
        case 431:
            return texts::HttpRefusal::HeadTooLarge;
        case 501:
            return texts::HttpRefusal::TransferEncoding;
        case 505:
            return texts::HttpRefusal::Version;
        default:
            return texts::HttpRefusal::BadRequest;
    }
}

}  // namespace

HttpService::HttpService(Tell tell, bool withToken, QObject* parent)
    : QObject(parent),
      tell_(std::move(tell)),
      withToken_(withToken),
      refusals_(tell_, {[this](const QString& address) {
                            return texts::httpClientRefused(address, lastRefusal_);
                        },
                        [this](int count, const QString& lastAddress) {
                            return texts::httpClientsRefused(count, lastAddress, lastRefusal_);
                        }}) {
    // A client that connects as fast as it can would otherwise keep the loop accepting: Qt
    // accepts for as long as connections come, and the ends of the client's earlier connections,
    // which free their places, would not be read meanwhile. Taken a turn later, Qt stops at the
    // bound until they are taken, and the loop reads what came in between.
    server_.setMaxPendingConnections(kMostAcceptedPerTurn);
    connect(&server_, &QTcpServer::newConnection, this, &HttpService::accept, Qt::QueuedConnection);
}

HttpService::~HttpService() {
    close();
    // Gone now, while what they are counted in still is (those that ended wait for the loop).
    qDeleteAll(findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly));
}

bool HttpService::listen(const options::HostPort& address) {
    if (!server_.listen(address.host, address.port)) {
        tell_(texts::httpCannotListen(options::hostPortText(address.host, address.port),
                                      scpi::listenFailure(server_.serverError())));
        return false;
    }
    tell_(texts::httpListening(options::hostPortText(address.host, server_.serverPort())));
    if (!address.host.isLoopback()) tell_(texts::httpReachableFromOutside(withToken_));
    return true;
}

quint16 HttpService::port() const { return server_.serverPort(); }

QHostAddress HttpService::address() const { return server_.serverAddress(); }

void HttpService::close() {
    server_.close();
    // The program may end now: the count of the second under way is not left out.
    refusals_.flush();
    const QList<HttpConnection*> open = connections_.keys();
    for (HttpConnection* connection : open) connection->closeNow();
}

void HttpService::route(const QByteArray& method, const QByteArray& path, Handler handler) {
    routes_[path][method] = std::move(handler);
}

void HttpService::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const QHostAddress peer = clientAddress(socket->peerAddress());
        // Closed at once, before anything is read: a flood costs a socket for a moment.
        const bool full = connections_.size() >= kMaxConnections;
        if (full || perPeer_.value(peer) >= kMaxPerPeer) {
            socket->abort();
            socket->deleteLater();
            refused(peer, full ? texts::HttpRefusal::TooManyConnections
                               : texts::HttpRefusal::TooManyFromAddress);
            continue;
        }
        auto* connection = new HttpConnection(
            socket,
            {[this](const QByteArray& host) { return hostServed(host); },
             [this](const HttpRequest& request, HttpResponder responder) {
                 dispatch(request, std::move(responder));
             },
             [this](const QHostAddress& from, int status) { refused(from, refusalOf(status)); }},
            this);
        connections_.insert(connection, peer);
        ++perPeer_[peer];
        // Its place is free once it has ended, not a turn later when it is deleted.
        connect(connection, &HttpConnection::closed, this,
                [this, connection] { forget(connection); });
        connect(connection, &QObject::destroyed, this, [this, connection] { forget(connection); });
    }
}

void HttpService::forget(HttpConnection* connection) {
    const auto found = connections_.find(connection);
    if (found == connections_.end()) return;
    const QHostAddress peer = found.value();
    connections_.erase(found);
    if (--perPeer_[peer] <= 0) perPeer_.remove(peer);
}

void HttpService::dispatch(const HttpRequest& request, HttpResponder responder) {
    const auto path = routes_.find(request.path);
    if (path == routes_.end())
        return responder.write(404, "text/plain; charset=utf-8", statusText(404) + '\n');
    const auto& methods = path->second;
    auto handler = methods.find(request.method);
    if (handler == methods.end() && request.isHead()) handler = methods.find("GET");
    if (handler == methods.end()) {
        QByteArray allowed;
        for (const auto& [method, _] : methods) {
            if (!allowed.isEmpty()) allowed += ", ";
            allowed += method;
            if (method == "GET" && !methods.contains("HEAD")) allowed += ", HEAD";
        }
        return responder.write(405, "text/plain; charset=utf-8", statusText(405) + '\n',
                               {{"Allow", allowed}});
    }
    handler->second(request, std::move(responder));
}

bool HttpService::hostServed(const QByteArray& host) const {
    // Any name reaches a socket that other computers reach; on loopback only this computer's
    // own names do, so that another site's page whose name resolves to 127.0.0.1 reaches none.
    if (reachableFromOutside()) return true;
    QByteArray name = host.toLower();
    const qsizetype colon = name.lastIndexOf(':');
    if (colon >= 0 && colon > name.lastIndexOf(']')) {
        bool isNumber = false;
        const uint asked = name.sliced(colon + 1).toUInt(&isNumber);
        if (!isNumber || asked != port()) return false;
        name.truncate(colon);
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

void HttpService::refused(const QHostAddress& peer, texts::HttpRefusal why) {
    lastRefusal_ = why;
    refusals_.refused(peer.toString());
}

}  // namespace zdroj::web
