#include "web/history.h"

#include <algorithm>

namespace zdroj::web {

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

std::vector<HistoryPoint> thinned(const std::vector<HistoryPoint>& points, std::size_t most) {
    const std::size_t count = points.size();
    if (count <= most) return points;
    if (most == 0) return {};
    std::vector<bool> keep(count, false);
    std::size_t kept = 0;
    const auto mark = [&](std::size_t i) {
        if (!keep[i] && kept < most) {
            keep[i] = true;
            ++kept;
        }
    };
    mark(0);
    mark(count - 1);
    std::vector<std::size_t> fuseChanges;
    for (std::size_t i = 1; i < count; ++i)
        if (points[i].fuseTripped != points[i - 1].fuseTripped) fuseChanges.push_back(i);
    // More changes than room (a fuse that flaps): as many as fit, evenly spread.
    const std::size_t room = most - kept;
    for (std::size_t j = 0; j < std::min(room, fuseChanges.size()); ++j)
        mark(fuseChanges[j * fuseChanges.size() / std::min(room, fuseChanges.size())]);
    const std::size_t left = most - kept;
    for (std::size_t j = 0; j < left; ++j) mark(j * count / left);
    std::vector<HistoryPoint> result;
    result.reserve(kept);
    for (std::size_t i = 0; i < count; ++i)
        if (keep[i]) result.push_back(points[i]);
    return result;
}

}  // namespace zdroj::web
