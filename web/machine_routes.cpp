#include "web/machine_routes.h"

#include <QUrl>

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
void writeUncached(HttpResponder& responder, const QByteArray& mimeType, const QByteArray& body) {
    responder.write(200, mimeType, body, {{"Cache-Control", "no-store"}});
}

// The address the client asked for, as a browser would show it.
QUrl askedUrl(const HttpRequest& request) {
    QByteArray host = request.value("host");
    if (host.isEmpty())
        host = options::hostPortText(request.localAddress, request.localPort).toLatin1();
    return QUrl(QString::fromLatin1("http://" + host + request.path));
}

}  // namespace

MachineRoutes::MachineRoutes(HttpService& http, std::string version, std::optional<ScpiSocket> scpi)
    : facts_(std::make_shared<Facts>(Facts{std::move(version), scpi, {}})) {
    const std::shared_ptr<Facts> facts = facts_;
    http.route("GET", "/metrics", [facts](const HttpRequest&, HttpResponder responder) {
        const std::string text = metricsText(facts->reading());
        writeUncached(responder, kMetricsContentType,
                      QByteArray(text.data(), qsizetype(text.size())));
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
            const QUrl asked = askedUrl(request);
            if (facts->scpi)
                identity.scpiResource =
                    visaSocketResource(facts->scpi->host, facts->scpi->port, asked.host());
            identity.url = asked.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
            writeUncached(responder, "application/xml; charset=utf-8", identificationXml(identity));
        });
}

MachineRoutes::~MachineRoutes() { facts_->gone = true; }

void MachineRoutes::serve(Read read) { facts_->read = std::move(read); }

}  // namespace zdroj::web
