#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/program_options.h"
#include "web/metrics.h"

namespace zdroj::web {

class HttpService;

// What the HTTP service tells machines rather than people: /metrics for Prometheus and
// /lxi/identification for instrument tools. Both are made from what the program already knows
// the moment they are asked, so a scrape never waits on the supply.
class MachineRoutes {
  public:
    using Read = std::function<MetricsReading()>;

    // Adds the routes to `http`. `scpi`: the SCPI service's socket, when one listens. Until
    // serve(), the supply is told as not up.
    MachineRoutes(HttpService& http, std::string version, std::optional<options::HostPort> scpi);
    ~MachineRoutes();

    // From now on the routes tell what `read` gives.
    void serve(Read read);

  private:
    struct Facts;
    // Shared with the routes, which the service keeps for as long as it lives.
    std::shared_ptr<Facts> facts_;
};

}  // namespace zdroj::web
