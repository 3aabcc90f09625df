#pragma once

#include <chrono>

namespace zdroj::ctl {

// SIGINT and SIGTERM, while an object of this class lives, ask the run to end at its next
// check instead of killing the process, so the bridge is closed and no line is cut short. The
// previous handlers come back when it goes.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool requested();
    // Sleeps `duration`, or less when a stop is asked for meanwhile.
    static void pause(std::chrono::milliseconds duration);
};

}  // namespace zdroj::ctl
