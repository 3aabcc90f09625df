#pragma once

#include <QByteArray>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "web/http_responder.h"

namespace zdroj::web {

// The open pages' event streams (text/event-stream): every change goes to all of them as one
// event. What waits for a page, handed to its connection or not, is bounded by kUnsentLimit: a
// page that stops reading is dropped once it is over, so that it costs the others nothing. At
// most kMaxPages are served at once.
//
// A page's first events (its history) come from a source that makes them one at a time, in
// turns of the event loop and only while its connection has taken most of what it was given,
// so that a long history neither holds the loop nor piles up unsent.
class PageFeed : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxPages = 128;
    static constexpr qint64 kUnsentLimit = 512 * 1024;
    // A page's next history event is made once less than this waits for it.
    static constexpr qint64 kRefillBelow = 64 * 1024;

    // The next of a page's first events, already framed; empty once there are no more.
    using FirstEvents = std::function<QByteArray()>;

    explicit PageFeed(QObject* parent = nullptr);
    ~PageFeed() override;

    // Takes the stream of a GET /events: its head and `opening` (the retry line) at once, then
    // the events of `first`, then every event sent from now on. Refused with 503 when
    // kMaxPages are open or the feed has closed.
    void add(HttpResponder responder, const QByteArray& opening, FirstEvents first);
    // One event to every page.
    void send(const QByteArray& event);
    // Sends `event` to every page, then ends their streams and takes no more pages.
    void closeAll(const QByteArray& event);
    int size() const { return int(pages_.size()); }

  signals:
    void sizeChanged();

  private:
    struct Page;
    void queue(Page& page, const QByteArray& event);
    void pump(Page& page);
    void schedulePump(Page& page);
    void drop(Page* page);

    std::vector<std::unique_ptr<Page>> pages_;
    bool closed_ = false;
};

// An event as the stream carries it: its id line (when `id` is not negative), one data line.
QByteArray eventBytes(const QByteArray& data, qint64 id = -1);

}  // namespace zdroj::web
