#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace zdroj {

// What a quiet poll found (the fuse clear as before, no values offered, the supply there), held
// by the link's thread for the model's event loop to take when it next wakes anyway: at the next
// tick, or when someone wants the wire. Telling it at once would wake the loop a second time a
// poll for nothing new.
class HeldPoll {
  public:
    // On the link's thread: keeps `told`, and true; or false when the loop has asked for the
    // poll's end meanwhile, and the caller tells it at once.
    bool hold(std::function<void()> told) {
        const std::lock_guard lock(mutex_);
        if (std::exchange(wanted_, false)) return false;
        held_ = std::move(told);
        return true;
    }
    // On the model's thread while a poll is on the wire: what it held, or nothing while the poll
    // still runs (it is then told at once when it ends).
    std::function<void()> take() {
        const std::lock_guard lock(mutex_);
        if (!held_) wanted_ = true;
        return std::exchange(held_, {});
    }
    // Before a poll begins, and at the close: nothing held, nothing wanted.
    void clear() {
        const std::lock_guard lock(mutex_);
        held_ = {};
        wanted_ = false;
    }

  private:
    std::mutex mutex_;
    std::function<void()> held_;
    bool wanted_ = false;
};

}  // namespace zdroj
