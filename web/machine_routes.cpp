#include "web/machine_routes.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>

#include "model/identity.h"
#include "web/http_service.h"
#include "web/identification.h"

namespace zdroj::web {

struct MachineRoutes::Facts {
    std::string version;
    std::optional<ScpiSocket> scpi;
    Read read;
    bool gone = false;  // the routes outlive this object in the server: they tell nothing then

    MetricsReading reading() const {
        if (read && !gone) return read();
        MetricsReading nothingYet;
        nothingYet.version = version;
        return nothingYet;
    }
};

namespace {

// Scrapers and tools must see the state of now, never a copy a cache kept.
QHttpServerResponse uncached(const QByteArray& mimeType, const QByteArray& body) {
    QHttpServerResponse response(mimeType, body);
    response.addHeader("Cache-Control", "no-store");
    return response;
}

}  // namespace

MachineRoutes::MachineRoutes(HttpService& http, std::string version, std::optional<ScpiSocket> scpi)
    : facts_(std::make_shared<Facts>(Facts{std::move(version), scpi, {}})) {
    const std::shared_ptr<Facts> facts = facts_;
    http.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get,
               [facts](const QHttpServerRequest&) {
                   const std::string text = metricsText(facts->reading());
                   return uncached(kMetricsContentType,
                                   QByteArray(text.data(), qsizetype(text.size())));
               });
    http.route(QStringLiteral("/lxi/identification"), QHttpServerRequest::Method::Get,
               [facts](const QHttpServerRequest& request) {
                   const MetricsReading reading = facts->reading();
                   Identity identity;
                   identity.manufacturer = identity::kManufacturer;
                   identity.model = identity::kModel;
                   // As *IDN? names it, which tools compare this with.
                   identity.serial = reading.serial.empty() ? "0" : reading.serial;
                   identity.version = facts->version;
                   const QUrl asked = request.url();
                   if (facts->scpi)
                       identity.scpiResource =
                           visaSocketResource(facts->scpi->host, facts->scpi->port, asked.host());
                   identity.url = asked.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
                   return uncached("application/xml; charset=utf-8", identificationXml(identity));
               });
}

MachineRoutes::~MachineRoutes() { facts_->gone = true; }

void MachineRoutes::serve(Read read) { facts_->read = std::move(read); }

}  // namespace zdroj::web
