#include "web/model_reading.h"

#include "web/web_front_end.h"

namespace zdroj::web {

FuseTripCounter::FuseTripCounter(const SupplyModel& model) {
    connect(&model, &SupplyModel::fuseChanged, this, [this](bool tripped) {
        if (tripped) ++trips_;
    });
}

MetricsReading readingOf(const SupplyModel& model, const FuseTripCounter& fuse,
                         const WebFrontEnd& page, const std::string& version) {
    MetricsReading reading;
    reading.supplyUp = model.isOpen() && !model.supplyLost();
    reading.fuseTripped = model.fuseTripped();
    reading.fuseTrips = fuse.trips();
    reading.reported = model.reported();
    reading.programmed = model.programmed();
    reading.serial = model.serialNumber();
    reading.version = version;
    reading.refusedTokens = std::uint64_t(page.refusedSettings());
    return reading;
}

}  // namespace zdroj::web
