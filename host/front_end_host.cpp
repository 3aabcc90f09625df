#include "host/front_end_host.h"

#include <QObject>
#include <optional>
#include <utility>

#include "host/announcement.h"
#include "host/broker_front_end.h"
#include "host/texts.h"
#include "model/supply_model.h"
#include "scpi/service.h"
#include "web/setting_gate.h"
#include "web/web_front_end.h"

namespace zdroj::host {

// In the order they are made; each goes before what it stands on.
struct FrontEndHost::FrontEnds {
    FrontEnds(const Tell& tell, const std::string& version)
        : announcement(tell), broker(tell, version) {}

    QObject context;                              // of what the host itself hears from the model
    std::optional<options::HostPort> scpiSocket;  // as given to listen on, with the port had
    std::optional<scpi::ScpiService> scpi;
    std::optional<web::WebFrontEnd> page;
    Announcement announcement;
    BrokerFrontEnd broker;
};

FrontEndHost::FrontEndHost(Tell tell, std::string version)
    : tell_(std::move(tell)),
      version_(std::move(version)),
      frontEnds_(std::make_unique<FrontEnds>(tell_, version_)) {}

FrontEndHost::~FrontEndHost() { close(); }

bool FrontEndHost::listen(const options::ProgramOptions& options) {
    FrontEnds& parts = *frontEnds_;
    // The token first: a file that cannot be had is a bad command line, and nothing listens.
    std::optional<std::string> token;
    if (options.httpTokenFile) {
        web::TokenOrError read = web::readTokenFile(*options.httpTokenFile);
        if (!read.token) {
            tell_(read.error);
            commandLineRefused_ = true;
            return false;
        }
        token = std::move(read.token);
    }
    // The broker's password by the same rules.
    if (!parts.broker.prepare(options.mqtt)) {
        commandLineRefused_ = true;
        return false;
    }
    if (options.listen) {
        parts.scpi.emplace(version_, tell_);
        if (!parts.scpi->listen(*options.listen)) return false;
        parts.scpiSocket = options::HostPort{options.listen->host, parts.scpi->port()};
    }
    if (options.http) {
        parts.page.emplace(tell_, std::move(token), version_, options.powerOn);
        if (!parts.page->listen(*options.http, parts.scpiSocket)) return false;
    }
    return true;
}

void FrontEndHost::serve(SupplyModel& model, OnLoss onLoss) {
    FrontEnds& parts = *frontEnds_;
    Announcement::Offer offer{parts.scpiSocket, std::nullopt, version_};
    if (parts.page) offer.http = options::HostPort{parts.page->address(), parts.page->port()};
    // First, so that a lost supply is taken off the network before anything else hears of it.
    parts.announcement.start(offer, model);
    const bool waits = onLoss == OnLoss::WaitForReturn;
    if (parts.page)
        parts.page->serve(model, waits ? web::WebFrontEnd::AfterLoss::WaitForReturn
                                       : web::WebFrontEnd::AfterLoss::EndPages);
    if (parts.scpi) {
        parts.scpi->serve(model);
        // No client is served on a supply that is gone for good, also while a box for the loss
        // holds the loop.
        if (!waits)
            QObject::connect(&model, &SupplyModel::lost, &*parts.scpi,
                             [&parts] { parts.scpi->close(); });
    }
    parts.broker.serve(model);
    if (waits)
        QObject::connect(&model, &SupplyModel::returned, &parts.context,
                         [tell = tell_](qint64 gapMs) { tell(texts::supplyBack(gapMs)); });
}

void FrontEndHost::close() {
    FrontEnds& parts = *frontEnds_;
    parts.context.disconnect();
    parts.announcement.stop();
    parts.broker.close();
    if (parts.page) parts.page->close();
    if (parts.scpi) parts.scpi->close();
}

}  // namespace zdroj::host
