/*
 * Numbers the step starts and keeps the latest of them, so that a reader can ask for those after
 * the last number it saw and learn how many it missed.
 */
#include "scpi/list_history.h"

#include <algorithm>

namespace zdroj::scpi {

void ListHistory::noteStep(std::size_t step, long long round, long long plannedMs,
                           long long lateMicros) {
    // A step of a list another front-end started, before its end: it runs.
    state_ = ListState::Running;
    kept_.push_back({++latest_, step, round, plannedMs, lateMicros});
    if (kept_.size() > kKept) kept_.pop_front();
}

ListHistory::After ListHistory::after(long long number) const {
    const long long oldest = kept_.empty() ? latest_ + 1 : kept_.front().number;
    After found{latest_, std::max(0LL, oldest - 1 - number), {}};
    // With 5 to 8 kept, a reader at 6 skips two and gets 7 and 8; one at 2 skips none and has
    // missed two.
    const long long skipped = std::max(0LL, number + 1 - oldest);
    for (auto entry = kept_.begin() + std::min<long long>(skipped, kept_.size());
         entry != kept_.end(); ++entry)
        found.entries.push_back(*entry);
    return found;
}

}  // namespace zdroj::scpi
