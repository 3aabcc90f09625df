#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>

namespace zdroj {

// How late the lists' steps started, as a histogram over fixed bounds (what /metrics tells):
// the count of steps at or below each bound, their sum and their count, since the start.
class StepLateness {
  public:
    // The bounds in microseconds: 1 ms to 200 ms, where a step aims at 5 at most.
    static constexpr std::array<qint64, 8> kBoundsMicros = {1000,  2000,  5000,   10000,
                                                            20000, 50000, 100000, 200000};

    void add(qint64 lateMicros) {
        // A step that found its timer a hair early counts as on time.
        if (lateMicros < 0) lateMicros = 0;
        for (std::size_t i = 0; i < kBoundsMicros.size(); ++i)
            if (lateMicros <= kBoundsMicros[i]) ++atOrBelow_[i];
        sumMicros_ += lateMicros;
        ++count_;
    }
    // Steps late by at most kBoundsMicros[i].
    std::uint64_t atOrBelow(std::size_t i) const { return atOrBelow_[i]; }
    std::uint64_t count() const { return count_; }
    qint64 sumMicros() const { return sumMicros_; }

  private:
    std::array<std::uint64_t, kBoundsMicros.size()> atOrBelow_{};
    qint64 sumMicros_ = 0;
    std::uint64_t count_ = 0;
};

}  // namespace zdroj
