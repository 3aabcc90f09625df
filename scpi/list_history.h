#pragma once

#include <cstddef>
#include <deque>
#include <vector>

// What the lists did, as a service's clients read it afterwards: when each step actually
// started and how the last list ended. In standard C++, so that the session stays free of Qt.
namespace zdroj::scpi {

// How the last list ended; Running while one runs, None before any.
enum class ListState { None, Running, Completed, Aborted, Tripped, Lost, WatchdogTripped };

struct StepStartEntry {
    long long number;      // counted from 1 over every list the service saw
    std::size_t step;      // 0-based
    long long round;       // 0-based
    long long plannedMs;   // epoch
    long long lateMicros;  // from the plan to the start of the step's exchange
};

class ListHistory {
  public:
    // Enough for a client that polls every 100 ms or so to miss none, at four steps a second,
    // even when it is held up for minutes; small enough that one answer stays a line.
    static constexpr std::size_t kKept = 1000;

    void noteStarted() { state_ = ListState::Running; }
    void noteStep(std::size_t step, long long round, long long plannedMs, long long lateMicros);
    void noteEnded(ListState end) { state_ = end; }
    ListState state() const { return state_; }
    long long latest() const { return latest_; }

    struct After {
        long long latest;  // the number of the latest start
        long long missed;  // starts after the one asked for that are no longer kept
        std::vector<StepStartEntry> entries;
    };
    // The starts after number `number` that are kept; `number` must not exceed latest().
    After after(long long number) const;

  private:
    ListState state_ = ListState::None;
    long long latest_ = 0;
    std::deque<StepStartEntry> kept_;
};

}  // namespace zdroj::scpi
