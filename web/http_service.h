#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "options/program_options.h"

class QWebSocket;

namespace zdroj::web {

// The HTTP front-end's server: one QHttpServer on the program's own event loop, on the address
// --http names. The page and anything else served over HTTP add their routes through route();
// the WebSockets that clients open reach whoever listens to webSocketOpened.
//
// What a client can make it hold is bounded: at most kMaxConnections sockets at once (more are
// closed at once), kLargestRequest of a request, and a socket that sends nothing (or whose
// request does not fit) for kIdleTimeoutMs is closed (a WebSocket
// answers the service's pings, so a live page is never idle). A WebSocket client that does not
// take what it is sent (its pings' answers among it) is dropped once kUnsentLimit waits for it.
class HttpService : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxConnections = 256;
    static constexpr int kIdleTimeoutMs = 30'000;
    static constexpr int kPingIntervalMs = 10'000;
    // What may wait unsent for a client, and what a WebSocket client may send in one message.
    static constexpr qint64 kUnsentLimit = 512 * 1024;
    static constexpr qint64 kLargestMessage = 16 * 1024;
    static constexpr qint64 kLargestRequest = 64 * 1024;
    using Tell = std::function<void(const QString& line)>;

    // `tell` writes one line for the user on standard error. `withToken`: settings from other
    // computers are possible (only said in the warning for a non-loopback address).
    explicit HttpService(Tell tell, bool withToken = false, QObject* parent = nullptr);
    ~HttpService() override;

    // Listens and tells where, with a warning for an address that other computers reach;
    // false, with the reason told, when the address cannot be listened on.
    bool listen(const options::HostPort& address);
    quint16 port() const;
    QHostAddress address() const;
    // True when --http named an address other than loopback: other computers may reach it.
    bool reachableFromOutside() const { return !address().isLoopback(); }
    // Closes every connection and stops listening.
    void close();

    // The one place where routes are added: QHttpServer::route's arguments, e.g.
    // route("/metrics", [](const QHttpServerRequest&) { ... }).
    template <typename... Args>
    bool route(Args&&... args) {
        return http_.route(std::forward<Args>(args)...);
    }
    QHttpServer& server() { return http_; }

  signals:
    // A client opened a WebSocket; the receiver owns it from now on.
    void webSocketOpened(QWebSocket* socket);

  private:
    class BoundedTcpServer;

    void takeWebSockets();

    Tell tell_;
    bool withToken_;
    QHttpServer http_;
    BoundedTcpServer* tcp_;
};

}  // namespace zdroj::web
