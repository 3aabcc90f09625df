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

// The program's services on the local network (mDNS): with Avahi on Linux, nothing where the
// build has none. CMake picks the file that implements it.
class Announcement {
  public:
    using Tell = std::function<void(const QString& line)>;

    struct Offer {
        std::optional<options::HostPort> scpi;  // the SCPI socket, when listening
        std::optional<options::HostPort> http;  // the page's, when listening
        std::string version;
    };

    explicit Announcement(Tell tell);
    ~Announcement();

    // Announces what of `offer` other computers reach, named by `model`'s supply, while the
    // supply is there (taken off at its loss before anything else hears of it, announced again
    // when it is back) until stop(); once.
    void start(const Offer& offer, SupplyModel& model);
    void stop();

  private:
    struct Announcer;

    Tell tell_;
    std::unique_ptr<Announcer> announcer_;
};

}  // namespace zdroj::host
