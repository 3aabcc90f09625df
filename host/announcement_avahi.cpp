// The announcement through the Avahi daemon.
#include <QObject>
#include <optional>
#include <utility>

#include "announce/announcer.h"
#include "host/announcement.h"
#include "model/identity.h"
#include "model/supply_model.h"

namespace zdroj::host {

// The services, announced while the supply is there: an announcer withdraws for good, so each
// return of the supply has one of its own.
struct Announcement::Announcer {
    Announcer(announce::Offer offer, Tell tell)
        : services(std::move(offer)), tell(std::move(tell)) {}
    void announce() {
        avahi.emplace(services, tell);
        avahi->start();
    }
    announce::Offer services;
    Tell tell;
    std::optional<announce::Announcer> avahi;
    QObject context;  // of the model's signals, which end with it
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
    Announcer* announcer = announcer_.get();
    QObject::connect(&model, &SupplyModel::lost, &announcer->context,
                     [announcer] { announcer->avahi.reset(); });
    // The supply found again may be another one of the same description.
    QObject::connect(&model, &SupplyModel::returned, &announcer->context, [announcer, &model] {
        announcer->services.serial = model.serialNumber();
        announcer->announce();
    });
    announcer->announce();
}

void Announcement::stop() { announcer_.reset(); }

}  // namespace zdroj::host
