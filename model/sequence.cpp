/*
 * Checks a list's limits and returns the first problem met: the list's size and rounds first, then
 * step by step, codes before dwell.
 */
#include "model/sequence.h"

#include <algorithm>

namespace zdroj {

SequenceProblem checkSequence(const SequenceList& list) {
    if (list.steps.empty()) return SequenceProblem::NoSteps;
    if (list.steps.size() > kMostSequenceSteps) return SequenceProblem::TooManySteps;
    // A list without a count runs endlessly and passes; a count of 0 is refused.
    if (list.count && (*list.count < 1 || *list.count > kMostSequenceRounds))
        return SequenceProblem::CountOutOfRange;
    for (const SequenceStep& step : list.steps) {
        if (step.codes.voltageCode > protocol::kVoltage.maximumCode ||
            step.codes.currentCode > protocol::kCurrent.maximumCode)
            return SequenceProblem::OffTheGrid;
        if (step.dwell < kShortestDwell) return SequenceProblem::DwellTooShort;
        if (step.dwell > kLongestDwell) return SequenceProblem::DwellTooLong;
    }
    return SequenceProblem::None;
}

}  // namespace zdroj
