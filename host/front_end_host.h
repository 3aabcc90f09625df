#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "options/program_options.h"

namespace zdroj {
class SupplyModel;
}

namespace zdroj::host {

// The front-ends that other programs and computers reach, held once for the window's
// application and zdroj-ctl serve alike: the SCPI service (--listen), the page for a browser
// with its machines' routes (--http, --http-token-file), the lab's MQTT broker (--mqtt) and the
// announcement on the local network. It listens before the supply is opened, so that an address or
// a token file the program cannot have leaves the supply untouched; it serves once the supply is
// open.
class FrontEndHost {
  public:
    using Tell = std::function<void(const QString& line)>;

    // What the front-ends do when the supply is lost: close (the program ends with the loss), or
    // wait for it while the model looks for it again (SupplyModel::rideOutLoss).
    enum class OnLoss { Close, WaitForReturn };

    // `tell`: a line for standard error; `version`: the program's, as clients are told it.
    FrontEndHost(Tell tell, std::string version);
    ~FrontEndHost();
    FrontEndHost(const FrontEndHost&) = delete;
    FrontEndHost& operator=(const FrontEndHost&) = delete;

    // Reads the token file and the broker's password file and listens where `options` ask, telling
    // where (with a warning for an address that other computers reach); once. False, with the
    // reason told, when it could not: commandLineRefused() then tells whether the command line was
    // at fault (a token file that cannot be had) rather than an address that cannot be listened on.
    bool listen(const options::ProgramOptions& options);
    bool commandLineRefused() const { return commandLineRefused_; }
    // The supply is open: the front-ends serve `model` from now on, those waiting first, and
    // what other computers reach is announced while the supply is there. When it is lost the
    // announcement is taken off first. With OnLoss::Close the SCPI service is closed and the
    // pages told the loss and ended; with OnLoss::WaitForReturn the services go on (settings
    // refused, the pages told), and when the supply is back everything serves again, with a
    // line giving the gap. Once.
    void serve(SupplyModel& model, OnLoss onLoss);
    // Takes the announcement off, tells the broker "offline", closes the pages (telling them the
    // program ends) and the SCPI clients, and stops listening.
    void close();

  private:
    struct FrontEnds;

    Tell tell_;
    std::string version_;
    std::unique_ptr<FrontEnds> frontEnds_;
    bool commandLineRefused_ = false;
};

}  // namespace zdroj::host
