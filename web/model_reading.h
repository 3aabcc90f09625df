#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "model/supply_model.h"
#include "web/metrics.h"

namespace zdroj::web {

class WebFrontEnd;

// Counts the fuse's trips as the model tells them, from the moment it is made.
class FuseTripCounter : public QObject {
  public:
    explicit FuseTripCounter(const SupplyModel& model);
    std::uint64_t trips() const { return trips_; }

  private:
    std::uint64_t trips_ = 0;
};

// The metrics as the model and the page know them now.
MetricsReading readingOf(const SupplyModel& model, const FuseTripCounter& fuse,
                         const WebFrontEnd& page, const std::string& version);

}  // namespace zdroj::web
