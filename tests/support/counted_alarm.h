#pragma once

#include <functional>
#include <memory>

#include "panel/alarm.h"

namespace zdroj::test {

// What the window asked of its alarm, kept apart from the alarm so that a test still sees it
// after the window has taken the alarm.
struct AlarmRequests {
    int count = 0;
    std::function<void()> onRequest;  // runs at each request, e.g. to note the bridge's calls
};

// An alarm that never sounds and never plays on, so each request of the window reaches the
// output and is counted.
inline std::unique_ptr<Alarm> countedAlarm(std::shared_ptr<AlarmRequests> requests) {
    class CountingOutput : public AlarmOutput {
      public:
        explicit CountingOutput(std::shared_ptr<AlarmRequests> requests)
            : requests_(std::move(requests)) {}
        bool isPlaying() const override { return false; }
        bool play() override {
            ++requests_->count;
            if (requests_->onRequest) requests_->onRequest();
            return true;
        }

      private:
        std::shared_ptr<AlarmRequests> requests_;
    };
    return std::make_unique<Alarm>(std::make_unique<CountingOutput>(std::move(requests)));
}

// For tests that do not look at the alarm.
inline std::unique_ptr<Alarm> silentAlarm() {
    return countedAlarm(std::make_shared<AlarmRequests>());
}

}  // namespace zdroj::test
