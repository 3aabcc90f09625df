// The build with the web front-end, and the announcement on the network where the build has it.
#include "front_ends/optional_front_ends.h"

#include <utility>

#include "model/identity.h"
#include "model/supply_model.h"
#include "web/setting_gate.h"
#include "web/web_front_end.h"
#ifdef ZDROJ_HAS_ANNOUNCE
#include "announce/announcer.h"
#endif

namespace zdroj::front_ends {

TokenOrError readToken(const QString& file) {
    web::TokenOrError read = web::readTokenFile(file);
    return {std::move(read.token), read.error};
}

// In the order they are made; each goes before what it stands on.
struct OptionalFrontEnds::Parts {
    std::optional<ScpiSocket> scpi;
    std::optional<web::WebFrontEnd> page;
#ifdef ZDROJ_HAS_ANNOUNCE
    std::unique_ptr<announce::Announcer> announcer;
#endif
};

OptionalFrontEnds::OptionalFrontEnds(Tell tell, std::string version)
    : tell_(std::move(tell)), version_(std::move(version)), parts_(std::make_unique<Parts>()) {}

OptionalFrontEnds::~OptionalFrontEnds() = default;

bool OptionalFrontEnds::listen(const std::optional<PageOptions>& page,
                               const std::optional<ScpiSocket>& scpi) {
    parts_->scpi = scpi;
    if (!page) return true;
    parts_->page.emplace(tell_, page->token, version_);
    std::optional<options::HostPort> socket;
    if (scpi) socket = options::HostPort{scpi->host, scpi->port};
    return parts_->page->listen(page->address, socket);
}

void OptionalFrontEnds::serve(SupplyModel& model) {
    if (!parts_->page) return;
    parts_->page->serve(model);
}

void OptionalFrontEnds::announce([[maybe_unused]] SupplyModel& model) {
#ifdef ZDROJ_HAS_ANNOUNCE
    announce::Offer offer;
    if (parts_->scpi) offer.scpi.emplace(parts_->scpi->host, parts_->scpi->port);
    if (parts_->page) offer.http.emplace(parts_->page->address(), parts_->page->port());
    offer.model = identity::kModel;
    offer.serial = model.serialNumber();
    offer.version = version_;
    parts_->announcer = std::make_unique<announce::Announcer>(offer, tell_);
    // Taken off the network as soon as the supply is lost, before anything else hears of it.
    QObject::connect(&model, &SupplyModel::lost, parts_->announcer.get(),
                     &announce::Announcer::withdraw);
    parts_->announcer->start();
#endif
}

void OptionalFrontEnds::close() {
#ifdef ZDROJ_HAS_ANNOUNCE
    parts_->announcer.reset();
#endif
    if (parts_->page) parts_->page->close();
}

}  // namespace zdroj::front_ends
