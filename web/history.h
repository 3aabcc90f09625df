#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdroj::web {

// One change of what the supply showed: the reported output voltage, the programmed values or
// the fuse. Codes as the supply moves them; -1 where nothing is known yet.
struct HistoryPoint {
    std::int64_t timeMs = 0;  // since the Unix epoch
    std::int16_t reportedVoltageCode = -1;
    std::int16_t programmedVoltageCode = -1;
    std::int16_t programmedCurrentCode = -1;
    bool fuseTripped = false;
    bool operator==(const HistoryPoint&) const = default;
};

// The supply's recent past as the page plots it: one point per change, oldest first, the
// oldest dropped once the ring is full. Each point's time is later than the one before. It grows as
// points come, so a program that runs briefly holds only what it saw.
class History {
  public:
    // A day at one change a second, with room to spare, in well under 16 MB.
    static constexpr std::size_t kDefaultCapacity = 1 << 18;

    explicit History(std::size_t capacity = kDefaultCapacity);

    void append(HistoryPoint point);
    std::size_t size() const { return points_.size(); }
    std::size_t capacity() const { return capacity_; }
    // The points from `fromMs` on (all when it is before the first), oldest first.
    std::vector<HistoryPoint> since(std::int64_t fromMs) const;
    // The newest point; only when size() > 0.
    const HistoryPoint& last() const;

  private:
    std::size_t capacity_;
    std::vector<HistoryPoint> points_;
    std::size_t oldest_ = 0;  // where the ring starts once it is full
};

// At most `most` of `points` (oldest first), for a plot that has fewer pixels than points: every
// change of the fuse is kept first (a trip shows however short it was), the others evenly
// spread in the room left, the first and the last among them.
std::vector<HistoryPoint> thinned(const std::vector<HistoryPoint>& points, std::size_t most);

}  // namespace zdroj::web
