#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <map>

#include "options/program_options.h"
#include "scpi/refusal_report.h"
#include "web/http_connection.h"
#include "web/http_request.h"
#include "web/http_responder.h"
#include "web/http_texts.h"

namespace zdroj::web {

// The HTTP front-end's server: HTTP/1.1 on a QTcpServer on the program's own event loop, one
// HttpConnection per client, the routes in one table. Every route gets what the service keeps
// for all: answers in request order, each connection's bounds (HttpConnection), at most
// kMaxConnections connections and kMaxPerPeer from one address (more are closed at once), and
// on a loopback socket only the loopback names in Host, so that a page of another name that
// resolves to 127.0.0.1 reaches no route. Refusals are told at most once a second.
class HttpService : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxConnections = 256;
    static constexpr int kMaxPerPeer = 32;
    // Connections accepted on one turn of the loop at most.
    static constexpr int kMostAcceptedPerTurn = 16;
    using Tell = std::function<void(const QString& line)>;
    using Handler = std::function<void(const HttpRequest&, HttpResponder)>;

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

    // `handler` answers `method` at `path` (the target without its query); a GET route answers
    // HEAD too. A path no route has is 404, one with other methods only 405.
    void route(const QByteArray& method, const QByteArray& path, Handler handler);

    // The connections open now.
    int connectionCount() const { return int(connections_.size()); }

  private:
    void accept();
    void dispatch(const HttpRequest& request, HttpResponder responder);
    bool hostServed(const QByteArray& host) const;
    void refused(const QHostAddress& peer, texts::HttpRefusal why);
    void forget(HttpConnection* connection);

    Tell tell_;
    bool withToken_;
    QTcpServer server_;
    // The table of routes: path, then method.
    std::map<QByteArray, std::map<QByteArray, Handler>> routes_;
    QHash<HttpConnection*, QHostAddress> connections_;
    QHash<QHostAddress, int> perPeer_;
    texts::HttpRefusal lastRefusal_ = texts::HttpRefusal::BadRequest;  // what refusals_ tells
    scpi::RefusalReport refusals_;
};

}  // namespace zdroj::web
