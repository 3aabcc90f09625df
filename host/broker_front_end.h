#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "options/program_options.h"

namespace zdroj {
class SupplyModel;
}

namespace zdroj::host {

// The supply on the lab's MQTT broker (--mqtt): the connection and the front-end on it, made
// once the supply is open, since the default topic prefix names its serial. Where the build has
// no broker's client (Windows) there is nothing to make: the options refuse --mqtt there. CMake
// picks the file that implements it.
class BrokerFrontEnd {
  public:
    using Tell = std::function<void(const QString& line)>;

    BrokerFrontEnd(Tell tell, std::string version);
    ~BrokerFrontEnd();

    // Reads the password file, before the supply is touched; false, with the reason told, when
    // it cannot be had (a bad command line).
    bool prepare(const std::optional<options::MqttOptions>& options);
    // Connects in the background and publishes `model`'s supply; once, after prepare().
    void serve(SupplyModel& model);
    // Publishes "offline" and disconnects, waiting for both a moment at most.
    void close();

  private:
    struct Client;

    Tell tell_;
    std::string version_;
    std::unique_ptr<Client> client_;
};

}  // namespace zdroj::host
