#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <list>

#include "web/http_responder.h"

namespace zdroj::web {

// The open pages' event streams: every change goes to all of them as one message. A page that
// does not take its messages is dropped once HttpConnection::kUnsentLimit bytes wait for it,
// so that it costs the others nothing; at most kMaxPages are served at once.
class PageFeed : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxPages = 128;

    explicit PageFeed(QObject* parent = nullptr);

    // Opens the stream of `page` and sends it `greeting` first; refused (503) when kMaxPages
    // are open.
    void add(HttpResponder page, const QString& greeting);
    void send(const QString& message);
    // Sends `message`, then closes every page's stream, and takes no more.
    void closeAll(const QString& message);
    int size() const { return int(pages_.size()); }

  private:
    bool sendTo(HttpResponder& page, const QString& message);
    void forgetClosed();

    std::list<HttpResponder> pages_;
    bool closed_ = false;
};

}  // namespace zdroj::web
