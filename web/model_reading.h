#pragma once

#include <string>

#include "model/supply_model.h"
#include "web/metrics.h"

namespace zdroj::web {

class WebFrontEnd;

// The metrics as the model and the page know them now.
MetricsReading readingOf(const SupplyModel& model, const WebFrontEnd& page,
                         const std::string& version);

}  // namespace zdroj::web
