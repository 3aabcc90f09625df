// The announcement through the Avahi daemon.
#include <QObject>
#include <utility>

#include "announce/announcer.h"
#include "host/announcement.h"
#include "model/identity.h"
#include "model/supply_model.h"

namespace zdroj::host {

struct Announcement::Announcer {
    Announcer(const announce::Offer& offer, Tell tell) : avahi(offer, std::move(tell)) {}
    announce::Announcer avahi;
};

Announcement::Announcement(Tell tell) : tell_(std::move(tell)) {}

Announcement::~Announcement() = default;

void Announcement::start(const Offer& offer, SupplyModel& model) {
    if (announcer_) return;
    announce::Offer services;
    if (offer.scpi) services.scpi.emplace(offer.scpi->host, offer.scpi->port);
    if (offer.http) services.http.emplace(offer.http->host, offer.http->port);
    services.model = identity::kModel;
    services.serial = model.serialNumber();
    services.version = offer.version;
    announcer_ = std::make_unique<Announcer>(services, tell_);
    QObject::connect(&model, &SupplyModel::lost, &announcer_->avahi,
                     &announce::Announcer::withdraw);
    announcer_->avahi.start();
}

void Announcement::stop() { announcer_.reset(); }

}  // namespace zdroj::host
