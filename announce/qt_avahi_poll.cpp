#include "announce/qt_avahi_poll.h"

#include <sys/time.h>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>

// Avahi declares these two types and leaves them to whoever provides the loop.
struct AvahiWatch {
    int fd;
    AvahiWatchCallback callback;
    void* userdata;
    QSocketNotifier* readable;
    QSocketNotifier* writable;
    // What the callback running now was called for; asked by watch_get_events inside it.
    AvahiWatchEvent happened;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback;
    void* userdata;
    QTimer* timer;
};

namespace zdroj::announce {

namespace {

// Avahi may free a watch or a timeout from inside its own callback, that is from inside the
// notifier's or timer's signal: those go once the loop is back, never under their own emission.
void dispose(QObject* object) {
    object->disconnect();
    object->deleteLater();
}

void dispatch(AvahiWatch* watch, AvahiWatchEvent event) {
    watch->happened = event;
    // The callback may free the watch; nothing of it is touched afterwards.
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void setWatched(AvahiWatch* watch, AvahiWatchEvent events) {
    // A hang-up or an error shows as readable, as poll(2) reports them with POLLIN's wake-up.
    watch->readable->setEnabled(events & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP));
    watch->writable->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
    auto* watch = new AvahiWatch{fd,
                                 callback,
                                 userdata,
                                 new QSocketNotifier(fd, QSocketNotifier::Read),
                                 new QSocketNotifier(fd, QSocketNotifier::Write),
                                 static_cast<AvahiWatchEvent>(0)};
    QObject::connect(watch->readable, &QSocketNotifier::activated, watch->readable,
                     [watch] { dispatch(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->writable, &QSocketNotifier::activated, watch->writable,
                     [watch] { dispatch(watch, AVAHI_WATCH_OUT); });
    setWatched(watch, events);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) { setWatched(watch, events); }

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->happened; }

void watchFree(AvahiWatch* watch) {
    dispose(watch->readable);
    dispose(watch->writable);
    delete watch;
}

// Avahi gives wake-up times as absolute wall-clock times, gettimeofday's.
void arm(AvahiTimeout* timeout, const struct timeval* when) {
    if (!when) {
        timeout->timer->stop();
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    const auto wait = std::chrono::seconds(when->tv_sec - now.tv_sec) +
                      std::chrono::microseconds(when->tv_usec - now.tv_usec);
    // Rounded up, so that the callback never comes before its time.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait);
    timeout->timer->start(std::max(milliseconds, std::chrono::milliseconds::zero()));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* when,
                         AvahiTimeoutCallback callback, void* userdata) {
    auto* timeout = new AvahiTimeout{callback, userdata, new QTimer};
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    arm(timeout, when);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) { arm(timeout, when); }

void timeoutFree(AvahiTimeout* timeout) {
    dispose(timeout->timer);
    delete timeout;
}

}  // namespace

QtAvahiPoll::QtAvahiPoll()
    : api_{nullptr,    &watchNew,   &watchUpdate,   &watchGetEvents,
           &watchFree, &timeoutNew, &timeoutUpdate, &timeoutFree} {}

}  // namespace zdroj::announce
