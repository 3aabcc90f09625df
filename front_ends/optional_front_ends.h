#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scpi/service.h"

namespace zdroj {
class SupplyModel;
}

// The front-ends besides SCPI that a build may leave out: the page for a browser (web/, on Qt
// HttpServer and WebSockets, which the Windows build's Qt lacks). zdroj-ctl serve and the
// window's application reach them through this alone, so that neither needs to know what the
// build has; where the page is left out the options refuse --http before anything gets here.
namespace zdroj::front_ends {

// What --http and --http-token-file ask for.
struct PageOptions {
    scpi::ListenAddress address;
    std::optional<std::string> token;  // nothing: no request from another computer may set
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

    // `tell`: a line for standard error.
    explicit OptionalFrontEnds(Tell tell);
    ~OptionalFrontEnds();

    // Listens for the page when `page` asks for it, before the supply is opened (as the SCPI
    // service does); false, told, when it could not.
    bool listen(const std::optional<PageOptions>& page);
    // The supply is open: the page shows `model` from now on and its settings go to it; once.
    void serve(SupplyModel& model);
    // Closes the pages (telling them the program ends) and stops listening.
    void close();

  private:
    struct Parts;
    Tell tell_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace zdroj::front_ends
