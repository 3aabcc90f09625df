#pragma once

#include <avahi-common/watch.h>

namespace zdroj::announce {

// Avahi's main-loop hooks served by the Qt event loop of the thread that makes this: a watch is a
// pair of QSocketNotifiers, a timeout a single-shot QTimer. So the Avahi client talks to its
// daemon between the program's polls and requests, with no thread of its own and no loop that
// blocks. Lives longer than every Avahi object made with api().
class QtAvahiPoll {
  public:
    QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll&) = delete;
    QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }

  private:
    AvahiPoll api_;
};

}  // namespace zdroj::announce
