// A build without an announcement on the network (Windows, which has no Avahi).
#include "host/announcement.h"

#include <utility>

namespace zdroj::host {

struct Announcement::Announcer {};

Announcement::Announcement(Tell tell) : tell_(std::move(tell)) {}

Announcement::~Announcement() = default;

void Announcement::start(const Offer&, SupplyModel&) {}

void Announcement::stop() {}

}  // namespace zdroj::host
