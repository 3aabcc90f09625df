#include "web/machine_routes.h"

#include "model/identity.h"
#include "web/http_service.h"
#include "web/identification.h"

namespace zdroj::web {

struct MachineRoutes::Facts {
    std::string version;
    std::optional<options::HostPort> scpi;
    Read read;
    bool gone = false;  // the routes outlive this object in the service: they tell nothing then

    MetricsReading reading() const {
        if (read && !gone) return read();
        MetricsReading nothingYet;
        nothingYet.version = version;
        return nothingYet;
    }
};

namespace {

// Scrapers and tools must see the state of now, never a copy a cache kept.
const HttpHeaders kUncached{{"Cache-Control", "no-store"}};

}  // namespace

MachineRoutes::MachineRoutes(HttpService& http, std::string version,
                             std::optional<options::HostPort> scpi)
    : facts_(std::make_shared<Facts>(Facts{std::move(version), std::move(scpi), {}})) {
    const std::shared_ptr<Facts> facts = facts_;
    http.route("GET", "/metrics", [facts](const HttpRequest&, HttpResponder responder) {
        const std::string text = metricsText(facts->reading());
        responder.write(200, kMetricsContentType, QByteArray(text.data(), qsizetype(text.size())),
                        kUncached);
    });
    http.route(
        "GET", "/lxi/identification", [facts](const HttpRequest& request, HttpResponder responder) {
            const MetricsReading reading = facts->reading();
            Identity identity;
            identity.manufacturer = identity::kManufacturer;
            identity.model = identity::kModel;
            // As *IDN? names it, which tools compare this with.
            identity.serial = reading.serial.empty() ? "0" : reading.serial;
            identity.version = facts->version;
            // Named as this client reached us: the socket's own end, whatever its Host
            // header says or leaves out.
            if (facts->scpi)
                identity.scpiResource =
                    visaSocketResource(facts->scpi->host, facts->scpi->port, request.localAddress);
            identity.url = identificationUrl(request.localAddress, request.localPort);
            responder.write(200, "application/xml; charset=utf-8", identificationXml(identity),
                            kUncached);
        });
}

MachineRoutes::~MachineRoutes() { facts_->gone = true; }

void MachineRoutes::serve(Read read) { facts_->read = std::move(read); }

}  // namespace zdroj::web
