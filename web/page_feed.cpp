#include "web/page_feed.h"

#include "web/http_connection.h"

namespace zdroj::web {

PageFeed::PageFeed(QObject* parent) : QObject(parent) {}

void PageFeed::add(HttpResponder page, const QString& greeting) {
    if (closed_ || size() >= kMaxPages)
        return page.write(503, "text/plain; charset=utf-8", "Příliš mnoho stránek.\n");
    page.writeHead(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}});
    if (!page.isOpen()) return;
    // A page that closes its stream frees its place at once, not at the next change.
    connect(page.connection(), &QObject::destroyed, this, &PageFeed::forgetClosed);
    // The browser comes back by itself a second after the stream breaks.
    page.writeChunk("retry: 1000\n\n");
    if (sendTo(page, greeting)) pages_.push_back(std::move(page));
}

void PageFeed::send(const QString& message) {
    for (auto page = pages_.begin(); page != pages_.end();)
        page = sendTo(*page, message) ? std::next(page) : pages_.erase(page);
}

void PageFeed::closeAll(const QString& message) {
    send(message);
    closed_ = true;
    for (HttpResponder& page : pages_)
        if (HttpConnection* connection = page.connection()) connection->closeNow();
    pages_.clear();
}

bool PageFeed::sendTo(HttpResponder& page, const QString& message) {
    // One line: the JSON of a message holds no line break.
    return page.writeChunk("data: " + message.toUtf8() + "\n\n");
}

void PageFeed::forgetClosed() {
    pages_.remove_if([](const HttpResponder& page) { return !page.isOpen(); });
}

}  // namespace zdroj::web
