#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "link/supply_link.h"

// A list of settings as SCPI defines it (LIST:VOLT, LIST:CURR, LIST:DWEL, LIST:COUN, LIST:END,
// LIST:TRIP), in standard C++ so that the session stays free of Qt: the service hands it on to
// the model's list engine.
namespace zdroj::scpi {

// The engine's bounds, as the model checks them.
inline constexpr std::size_t kMostListSteps = 10000;
inline constexpr long long kMostListRounds = 1000000;
inline constexpr std::chrono::milliseconds kShortestListDwell{250}, kLongestListDwell{3600 * 1000};

struct ListStep {
    Codes codes;
    std::chrono::milliseconds dwell;
};

// What INIT starts: steps made of the client's lists.
struct ListRun {
    std::vector<ListStep> steps;
    std::optional<long long> count = 1;  // nothing: until aborted
    bool holdAtEnd = false;              // false: 0 V and 0 A once it ends
    bool continueOnTrip = false;         // false: a fuse trip ends it
};

// One client's list as it defines it, command by command, until INIT.
struct ListDefinition {
    std::vector<int> voltages;  // codes
    std::vector<int> currents;
    std::vector<std::chrono::milliseconds> dwells;
    std::optional<long long> count = 1;
    bool holdAtEnd = false;
    bool continueOnTrip = false;

    // The steps: the longest of the three lists; every list has one value for all, or one per
    // step.
    std::size_t points() const;
    // The run, or nothing when the lists' lengths do not fit together (or one is empty).
    std::optional<ListRun> run() const;
};

// Why the model did not start a list.
// OutOfRange: the model's own check of the list found what the session's did not.
enum class ListRefusal { None, Locked, WatchdogTripped, ListRunning, SupplyLost, OutOfRange };

}  // namespace zdroj::scpi
