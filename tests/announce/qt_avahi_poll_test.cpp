// Avahi's main-loop hooks on Qt's event loop, driven as the Avahi client drives them: watches on
// a pipe report the events asked for and only those, a watch or a timeout freed or changed from
// inside its own callback is safe (the sanitized build sees any use after free), and a timeout
// comes at its absolute time, not before, once, and again when re-armed.
#include <sys/time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QtTest>
#include <vector>

#include "announce/qt_avahi_poll.h"

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        if (pipe(ends) != 0) qFatal("no pipe");
    }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
    int readEnd() const { return ends[0]; }
    int writeEnd() const { return ends[1]; }
    void put() const { QCOMPARE_EQ(write(writeEnd(), "x", 1), 1); }
};

// What the callbacks saw, and what a callback does to its own watch or timeout.
struct Seen {
    explicit Seen(const AvahiPoll* poll) : api(poll) {}
    const AvahiPoll* api;
    std::vector<AvahiWatchEvent> events;
    std::vector<AvahiWatchEvent> askedInside;  // watch_get_events inside the callback
    int fd = -1;
    int timeouts = 0;
    bool freeInside = false;
    std::optional<int> rearmInsideMs;  // a timeout's callback sets the next one this far off
};

void onWatch(AvahiWatch* watch, int fd, AvahiWatchEvent event, void* userdata) {
    auto* seen = static_cast<Seen*>(userdata);
    seen->events.push_back(event);
    seen->askedInside.push_back(seen->api->watch_get_events(watch));
    seen->fd = fd;
    if (event == AVAHI_WATCH_IN) {
        char byte;
        (void)read(fd, &byte, 1);
    }
    if (seen->freeInside) seen->api->watch_free(watch);
}

struct timeval inMs(int milliseconds) {
    struct timeval when;
    gettimeofday(&when, nullptr);
    const long micros = when.tv_usec + milliseconds * 1000L;
    when.tv_sec += micros / 1000000;
    when.tv_usec = micros % 1000000;
    if (when.tv_usec < 0) {
        when.tv_usec += 1000000;
        when.tv_sec -= 1;
    }
    return when;
}

void onTimeout(AvahiTimeout* timeout, void* userdata) {
    auto* seen = static_cast<Seen*>(userdata);
    ++seen->timeouts;
    if (seen->rearmInsideMs) {
        const struct timeval next = inMs(*std::exchange(seen->rearmInsideMs, std::nullopt));
        seen->api->timeout_update(timeout, &next);
    }
    if (seen->freeInside) seen->api->timeout_free(timeout);
}

// Runs the loop until `done` or 5 s.
template <typename Done>
void spinUntil(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the loop for `ms`, for what must not happen.
void spinFor(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

class QtAvahiPollTest : public QObject {
    Q_OBJECT

  private slots:
    void readableWatchReportsItsEvent() {
        zdroj::announce::QtAvahiPoll poll;
        Pipe pipe;
        Seen seen(poll.api());
        AvahiWatch* watch =
            poll.api()->watch_new(poll.api(), pipe.readEnd(), AVAHI_WATCH_IN, onWatch, &seen);
        spinFor(50);
        QVERIFY2(seen.events.empty(), "an empty pipe reported readable");
        pipe.put();
        spinUntil([&] { return !seen.events.empty(); });
        QCOMPARE(seen.events, std::vector{AVAHI_WATCH_IN});
        QCOMPARE(seen.askedInside, std::vector{AVAHI_WATCH_IN});
        QCOMPARE(seen.fd, pipe.readEnd());
        poll.api()->watch_free(watch);
    }

    // A writable pipe is not reported until the watch asks for it, and no longer once it stops.
    void updateChangesWhatIsWatched() {
        zdroj::announce::QtAvahiPoll poll;
        Pipe pipe;
        Seen seen(poll.api());
        AvahiWatch* watch =
            poll.api()->watch_new(poll.api(), pipe.writeEnd(), AvahiWatchEvent(0), onWatch, &seen);
        spinFor(50);
        QVERIFY(seen.events.empty());
        poll.api()->watch_update(watch, AVAHI_WATCH_OUT);
        spinUntil([&] { return !seen.events.empty(); });
        QVERIFY2(!seen.events.empty(), "a writable pipe not reported once asked for");
        QCOMPARE(seen.events.front(), AVAHI_WATCH_OUT);
        poll.api()->watch_update(watch, AvahiWatchEvent(0));
        // Events already queued by the loop may still come in this pass; none after it.
        QCoreApplication::processEvents();
        const std::size_t before = seen.events.size();
        spinFor(50);
        QCOMPARE(seen.events.size(), before);
        poll.api()->watch_free(watch);
    }

    void watchFreedInsideItsCallback() {
        zdroj::announce::QtAvahiPoll poll;
        Pipe pipe;
        Seen seen(poll.api());
        seen.freeInside = true;
        poll.api()->watch_new(poll.api(), pipe.readEnd(), AVAHI_WATCH_IN, onWatch, &seen);
        pipe.put();
        pipe.put();
        spinUntil([&] { return !seen.events.empty(); });
        spinFor(50);
        QCOMPARE(seen.events.size(), std::size_t(1));
    }

    void timeoutComesAtItsTimeOnce() {
        zdroj::announce::QtAvahiPoll poll;
        Seen seen(poll.api());
        QElapsedTimer waited;
        waited.start();
        const struct timeval when = inMs(60);
        AvahiTimeout* timeout = poll.api()->timeout_new(poll.api(), &when, onTimeout, &seen);
        spinUntil([&] { return seen.timeouts > 0; });
        QCOMPARE(seen.timeouts, 1);
        QVERIFY2(waited.elapsed() >= 59, qPrintable(QString::number(waited.elapsed())));
        spinFor(100);
        QCOMPARE(seen.timeouts, 1);
        poll.api()->timeout_free(timeout);
    }

    void timeoutStates_data() {
        QTest::addColumn<int>("firstMs");  // -1: made disabled (no time)
        QTest::addColumn<bool>("disableAfter");
        QTest::addColumn<int>("expected");
        QTest::newRow("in the past: at once") << -1000 << false << 1;
        QTest::newRow("made without a time: never") << -1 << false << 0;
        QTest::newRow("disabled before its time: never") << 50 << true << 0;
    }
    void timeoutStates() {
        QFETCH(int, firstMs);
        QFETCH(bool, disableAfter);
        QFETCH(int, expected);
        zdroj::announce::QtAvahiPoll poll;
        Seen seen(poll.api());
        const struct timeval when = inMs(firstMs);
        AvahiTimeout* timeout =
            poll.api()->timeout_new(poll.api(), firstMs == -1 ? nullptr : &when, onTimeout, &seen);
        if (disableAfter) poll.api()->timeout_update(timeout, nullptr);
        spinFor(150);
        QCOMPARE(seen.timeouts, expected);
        poll.api()->timeout_free(timeout);
    }

    // Avahi re-arms a timeout from its own callback, and frees one there.
    void timeoutRearmedAndFreedInsideItsCallback() {
        zdroj::announce::QtAvahiPoll poll;
        Seen seen(poll.api());
        seen.rearmInsideMs = 20;
        const struct timeval when = inMs(0);
        AvahiTimeout* timeout = poll.api()->timeout_new(poll.api(), &when, onTimeout, &seen);
        spinUntil([&] { return seen.timeouts >= 2; });
        QCOMPARE(seen.timeouts, 2);
        poll.api()->timeout_free(timeout);

        Seen freeing(poll.api());
        freeing.freeInside = true;
        poll.api()->timeout_new(poll.api(), &when, onTimeout, &freeing);
        spinUntil([&] { return freeing.timeouts > 0; });
        spinFor(50);
        QCOMPARE(freeing.timeouts, 1);
    }
};

QTEST_GUILESS_MAIN(QtAvahiPollTest)
#include "qt_avahi_poll_test.moc"
