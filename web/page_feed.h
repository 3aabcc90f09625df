#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <list>

class QWebSocket;

namespace zdroj::web {

// The open pages' WebSockets: every change goes to all of them as one text message. A page that
// does not take its messages is dropped once HttpService::kUnsentLimit bytes wait for it, so that
// it costs the others nothing; at most kMaxPages are served at once.
class PageFeed : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxPages = 128;

    explicit PageFeed(QObject* parent = nullptr);
    ~PageFeed() override;

    // Takes `socket` and sends it `greeting` first; refused (closed) when kMaxPages are open.
    void add(QWebSocket* socket, const QString& greeting);
    void send(const QString& message);
    // Sends `message`, then closes every page's socket with `reason` (at most 123 bytes in
    // UTF-8, as a WebSocket's close frame carries), and takes no more.
    void closeAll(const QString& message, const QString& reason);
    int size() const { return int(sockets_.size()); }

  private:
    void sendTo(QWebSocket* socket, const QString& message);
    void forget(QWebSocket* socket);

    std::list<QWebSocket*> sockets_;
    bool closed_ = false;
};

}  // namespace zdroj::web
