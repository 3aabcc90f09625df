#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scpi/service.h"

namespace zdroj {
class SupplyModel;
}

// The front-ends besides SCPI: the page for a browser with what its service tells machines
// (web/), and the announcement on the local network (announce/, on Avahi, which is Linux's: a
// Windows build announces nothing). zdroj-ctl serve and the window's application reach them
// through this alone, so that neither needs to know what the build has.
namespace zdroj::front_ends {

// What --http and --http-token-file ask for.
struct PageOptions {
    scpi::ListenAddress address;
    std::optional<std::string> token;  // nothing: no request from another computer may set
};

// Where the SCPI service listens, for the page's machines and the announcement.
struct ScpiSocket {
    QHostAddress host;  // as given to listen on
    quint16 port = 0;   // as listened on
};

struct TokenOrError {
    std::optional<std::string> token;
    QString error;  // in Czech, for standard error, when there is no token
};
// --http-token-file's token. Read before anything is listened on: a file that cannot be had is
// a bad command line.
TokenOrError readToken(const QString& file);

class OptionalFrontEnds {
  public:
    using Tell = std::function<void(const QString& line)>;

    // `tell`: a line for standard error; `version`: the program's, as machines are told it.
    OptionalFrontEnds(Tell tell, std::string version);
    ~OptionalFrontEnds();

    // Listens for the page when `page` asks for it, before the supply is opened (as the SCPI
    // service does); false, told, when it could not. `scpi`: the SCPI service's socket, when one
    // listens.
    bool listen(const std::optional<PageOptions>& page, const std::optional<ScpiSocket>& scpi);
    // The supply is open: the page and its machines' routes show `model` from now on, and the
    // page's settings go to it; once.
    void serve(SupplyModel& model);
    // Announces on the local network what of the SCPI socket and the page other computers reach,
    // until `model`'s supply is lost or close(); once, after serve().
    void announce(SupplyModel& model);
    // Takes the announcement off, closes the pages (telling them the program ends) and stops
    // listening.
    void close();

  private:
    struct Parts;
    Tell tell_;
    std::string version_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace zdroj::front_ends
