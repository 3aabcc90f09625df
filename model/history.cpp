#include "model/history.h"

#include <algorithm>

namespace zdroj {

History::History(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void History::append(HistoryPoint point) {
    // Times strictly grow, even for a clock set back or two changes in one millisecond, so that
    // a point's time names it (since() and a page that asks for the points after its last).
    if (!points_.empty()) point.timeMs = std::max(point.timeMs, last().timeMs + 1);
    if (points_.size() < capacity_) {
        points_.push_back(point);
        return;
    }
    points_[oldest_] = point;
    oldest_ = (oldest_ + 1) % capacity_;
}

const HistoryPoint& History::last() const {
    return points_[(oldest_ + points_.size() - 1) % points_.size()];
}

std::vector<HistoryPoint> History::since(std::int64_t fromMs) const {
    std::vector<HistoryPoint> result;
    const std::size_t count = points_.size();
    // Times only grow, so the first point at or after `fromMs` is found by bisection.
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (points_[(oldest_ + middle) % count].timeMs < fromMs)
            low = middle + 1;
        else
            high = middle;
    }
    result.reserve(count - low);
    for (std::size_t i = low; i < count; ++i) result.push_back(points_[(oldest_ + i) % count]);
    return result;
}

}  // namespace zdroj
