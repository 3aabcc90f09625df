#include "web/page_feed.h"

#include <QTimer>
#include <algorithm>

#include "web/http_connection.h"

namespace zdroj::web {

struct PageFeed::Page {
    explicit Page(HttpResponder stream) : responder(std::move(stream)) {}
    HttpResponder responder;
    FirstEvents first;               // empty once the page's first events are all made
    std::deque<QByteArray> waiting;  // events behind the first ones, not handed out yet
    qint64 waitingBytes = 0;
    bool pumpScheduled = false;
};

QByteArray eventBytes(const QByteArray& data, qint64 id) {
    QByteArray event;
    event.reserve(data.size() + 32);
    if (id >= 0) event.append("id: ").append(QByteArray::number(id)).append('\n');
    // The JSON is compact: one line, so one data field carries it.
    return event.append("data: ").append(data).append("\n\n");
}

PageFeed::PageFeed(QObject* parent) : QObject(parent) {}

PageFeed::~PageFeed() = default;

void PageFeed::add(HttpResponder responder, const QByteArray& opening, FirstEvents first) {
    if (closed_ || size() >= kMaxPages) {
        // Answered as any busy service is; a browser's EventSource stops on it, a refused page
        // costs a line of nobody's log.
        responder.write(503, "text/plain; charset=utf-8", "Příliš mnoho otevřených stránek.\n",
                        {{"Retry-After", "10"}});
        return;
    }
    HttpConnection* connection = responder.connection();
    if (!connection) return;
    responder.writeHead(200, {{"Content-Type", "text/event-stream; charset=utf-8"},
                              {"Cache-Control", "no-store"},
                              {"X-Accel-Buffering", "no"}});
    if (!responder.writeChunk(opening)) return;
    auto page = std::make_unique<Page>(std::move(responder));
    page->first = std::move(first);
    Page* added = page.get();
    pages_.push_back(std::move(page));
    connect(connection, &QObject::destroyed, this, [this, added] { drop(added); });
    connect(connection, &HttpConnection::written, this, [this, added] { pump(*added); });
    emit sizeChanged();
    pump(*added);
}

void PageFeed::send(const QByteArray& event) {
    // A copy: a page dropped while sending leaves the list.
    std::vector<Page*> pages;
    for (const auto& page : pages_) pages.push_back(page.get());
    for (Page* page : pages) queue(*page, event);
}

void PageFeed::closeAll(const QByteArray& event) {
    closed_ = true;
    std::vector<std::unique_ptr<Page>> pages = std::move(pages_);
    pages_.clear();
    for (const auto& page : pages) {
        disconnect(page->responder.connection(), nullptr, this, nullptr);
        // What still waited would only delay the news: the page reloads what it missed.
        page->responder.writeChunk(event);
        if (HttpConnection* connection = page->responder.connection()) connection->closeNow();
    }
    if (!pages.empty()) emit sizeChanged();
}

void PageFeed::queue(Page& page, const QByteArray& event) {
    if (page.first || !page.waiting.empty()) {
        // Behind the first events, which go out only as fast as the page takes them.
        page.waiting.push_back(event);
        page.waitingBytes += event.size();
        if (page.responder.unsent() + page.waitingBytes > kUnsentLimit) drop(&page);
        return;
    }
    // An event that does not fit is not left out: a page that misses one shows a wrong state.
    if (page.responder.unsent() + event.size() > kUnsentLimit || !page.responder.writeChunk(event))
        drop(&page);
}

void PageFeed::pump(Page& page) {
    page.pumpScheduled = false;
    if (page.first) {
        if (page.responder.unsent() >= kRefillBelow) return;  // written() calls again
        const QByteArray event = page.first();
        if (event.isEmpty()) {
            page.first = {};
        } else {
            if (!page.responder.writeChunk(event)) return drop(&page);
            // One event a turn: the loop serves everyone else in between.
            return schedulePump(page);
        }
    }
    while (!page.waiting.empty() &&
           page.responder.unsent() + page.waiting.front().size() <= kUnsentLimit) {
        const QByteArray event = std::move(page.waiting.front());
        page.waiting.pop_front();
        page.waitingBytes -= event.size();
        if (!page.responder.writeChunk(event)) return drop(&page);
    }
}

void PageFeed::schedulePump(Page& page) {
    if (page.pumpScheduled) return;
    page.pumpScheduled = true;
    Page* scheduled = &page;
    QTimer::singleShot(0, this, [this, scheduled] {
        // The page may have gone in between.
        const bool open = std::any_of(pages_.begin(), pages_.end(), [scheduled](const auto& page) {
            return page.get() == scheduled;
        });
        if (open) pump(*scheduled);
    });
}

void PageFeed::drop(Page* page) {
    const auto found = std::find_if(pages_.begin(), pages_.end(),
                                    [page](const auto& open) { return open.get() == page; });
    if (found == pages_.end()) return;
    std::unique_ptr<Page> dropped = std::move(*found);
    pages_.erase(found);
    if (HttpConnection* connection = dropped->responder.connection()) {
        disconnect(connection, nullptr, this, nullptr);
        connection->closeNow();
    }
    emit sizeChanged();
}

}  // namespace zdroj::web
