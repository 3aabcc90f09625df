// A build without the broker's client (Windows): its options refuse --mqtt, so nothing is made.
#include "host/broker_front_end.h"

#include <utility>

namespace zdroj::host {

struct BrokerFrontEnd::Client {};

BrokerFrontEnd::BrokerFrontEnd(Tell tell, std::string version)
    : tell_(std::move(tell)), version_(std::move(version)) {}

BrokerFrontEnd::~BrokerFrontEnd() = default;

bool BrokerFrontEnd::prepare(const std::optional<options::MqttOptions>&) { return true; }

void BrokerFrontEnd::serve(SupplyModel&) {}

void BrokerFrontEnd::close() {}

}  // namespace zdroj::host
