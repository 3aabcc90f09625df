/*
 * Turns SIGINT and SIGTERM into a flag that the run polls. The previous handlers are saved in
 * file-wide variables, so only one StopSignals may live at a time: a second would overwrite them
 * with this file's own handler.
 */
#include "ctl/stop_signals.h"

#include <csignal>
#include <thread>

namespace zdroj::ctl {

namespace {

// volatile sig_atomic_t is what a signal handler may portably write.
volatile std::sig_atomic_t stopRequested = 0;

struct sigaction previousInterrupt;
struct sigaction previousTerminate;

void requestStop(int) { stopRequested = 1; }

}  // namespace

StopSignals::StopSignals() {
    // Cleared before the handlers go in, so an early signal is not lost.
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
}

bool StopSignals::requested() { return stopRequested != 0; }

void StopSignals::pause(std::chrono::milliseconds duration) {
    // Short slices: a long --interval must not hold a stop back for long.
    constexpr std::chrono::milliseconds kSlice{20};
    // 50 ms is slept as 20, 20 and about 10; zero or less returns at once.
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!requested()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= decltype(left)::zero()) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
    }
}

}  // namespace zdroj::ctl
