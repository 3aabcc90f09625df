#pragma once

// The list's types as the engine's slice agreed them; its engine replaces this file on merge.
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "link/protocol.h"

namespace zdroj {

struct SequenceStep {
    Codes codes;
    std::chrono::milliseconds dwell;
};
enum class SequenceEnd { Off, Hold };  // 0 V / 0 A (default) or the last step's setting kept
enum class SequenceOnTrip { Stop, Continue };
struct SequenceList {
    std::vector<SequenceStep> steps;     // 1..kMostSteps
    std::optional<long long> count = 1;  // rounds: 1..kMostRounds; nothing: infinite
    SequenceEnd end = SequenceEnd::Off;
    SequenceOnTrip onTrip = SequenceOnTrip::Stop;
};
inline constexpr std::size_t kMostSequenceSteps = 10000;
inline constexpr long long kMostSequenceRounds = 1000000;
inline constexpr std::chrono::milliseconds kShortestDwell{250}, kLongestDwell{3600 * 1000};

}  // namespace zdroj
