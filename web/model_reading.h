#pragma once

#include <string>

#include "model/supply_model.h"
#include "web/metrics.h"

namespace zdroj::web {

class WebFrontEnd;

// What the model alone knows now: all but the version and the page's own (the last poll's time,
// the refused tokens, the pages open).
MetricsReading readingOf(const SupplyModel& model);
// The metrics as the model and the page know them now.
MetricsReading readingOf(const SupplyModel& model, const WebFrontEnd& page,
                         const std::string& version);

}  // namespace zdroj::web
