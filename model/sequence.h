#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "link/protocol.h"

namespace zdroj {

// One step of a list: the setting and how long it holds before the next.
struct SequenceStep {
    Codes codes;
    std::chrono::milliseconds dwell;
};

enum class SequenceEnd { Off, Hold };  // 0 V / 0 A (default) or the last step's setting kept
enum class SequenceOnTrip { Stop, Continue };

// A list of settings the model runs on time by itself, for as many rounds as asked.
struct SequenceList {
    std::vector<SequenceStep> steps;     // 1..kMostSequenceSteps
    std::optional<long long> count = 1;  // rounds: 1..kMostSequenceRounds; nothing: infinite
    SequenceEnd end = SequenceEnd::Off;
    SequenceOnTrip onTrip = SequenceOnTrip::Stop;
};

inline constexpr std::size_t kMostSequenceSteps = 10000;
inline constexpr long long kMostSequenceRounds = 1000000;
// The shortest dwell is a setting (about 200 ms) and a poll.
inline constexpr std::chrono::milliseconds kShortestDwell{250}, kLongestDwell{3600 * 1000};

enum class SequenceProblem {
    None,
    NoSteps,
    TooManySteps,
    DwellTooShort,
    DwellTooLong,
    CountOutOfRange,
    OffTheGrid
};
// The first thing wrong with `list`; codes on the window's grid: voltage <= 240, current <= 200.
SequenceProblem checkSequence(const SequenceList& list);

enum class SequenceOutcome { Completed, Aborted, Tripped, Lost, WatchdogTripped, Closed };

struct SequenceProgress {
    std::size_t step;                 // 0-based index of the step running
    long long round;                  // 0-based
    std::size_t steps;                // in the list
    std::optional<long long> rounds;  // nothing: infinite
    qint64 startedMs;                 // QDateTime::currentMSecsSinceEpoch() of the list's start
    qint64 nextStepMs;                // planned start of the next step (epoch ms)
    qint64 endsMs;                    // planned end (epoch ms); -1 when infinite
    QString starter;  // who started it, as the lock names sources ("SCPI 127.0.0.1:40222")
};

}  // namespace zdroj
