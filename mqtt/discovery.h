#pragma once

#include <QString>
#include <string>
#include <vector>

#include "mqtt/mqtt_connection.h"

namespace zdroj::mqtt {

// Home Assistant's MQTT discovery for one supply: one device, identified by its serial (or, for a
// supply without one, by its topic prefix), with the reported voltage and current limit as
// sensors, the fuse as a problem binary sensor, the two setpoints as number entities on the
// window's grid and an "off" button; each entity available while PREFIX/availability says
// "online" and reading PREFIX/state.
struct DiscoveredSupply {
    QString prefix;       // the topics' prefix, "zdroj/ZD1"
    std::string serial;   // "" when the supply has none
    std::string version;  // the program's
};

// The topic prefix under which Home Assistant looks for discovery.
inline constexpr const char* kDiscoveryPrefix = "homeassistant";

// The retained configs at homeassistant/<component>/<node_id>/<object_id>/config.
std::vector<MqttMessage> discoveryMessages(const DiscoveredSupply& supply);
// The node id (and the device's identifier): "zdroj_" and the serial or the prefix, in the
// letters Home Assistant takes there ([A-Za-z0-9_-]).
QString discoveryNodeId(const DiscoveredSupply& supply);

}  // namespace zdroj::mqtt
