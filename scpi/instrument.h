#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "link/supply_link.h"
#include "scpi/list_history.h"

// The supply as a SCPI session sees it: what it was set to, what it last told. Settings are not
// made here: the session hands them out (Session::pendingSetting) and is told how they ended.
namespace zdroj::scpi {

using SettingResult = zdroj::SettingResult;

class Instrument {
  public:
    virtual ~Instrument() = default;
    // The last confirmed setting; before any, the first values the supply reported.
    virtual std::optional<Codes> programmed() const = 0;
    // The values the supply last reported as its actual output.
    virtual std::optional<Codes> reported() const = 0;
    // The fuse at the last poll.
    virtual bool fuseTripped() const = 0;
    // The supply is gone (and looked for again); its settings cannot be made.
    virtual bool supplyLost() const = 0;
    // The USB serial number, "" when the bridge has none.
    virtual std::string serialNumber() const = 0;
    // A list runs (whoever started it); every setting is refused meanwhile.
    virtual bool listRunning() const = 0;
    // The step the list runs, 1-based; 0 when none runs.
    virtual std::size_t listStep() const = 0;
    // When the steps of the lists actually started, and how the last list ended.
    virtual const ListHistory& listHistory() const = 0;
};

}  // namespace zdroj::scpi
