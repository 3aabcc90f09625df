#pragma once

#include <optional>

#include "link/supply_link.h"

namespace zdroj::ctl {

// What the supply last told: the fuse at the latest answered poll, and the latest actual values
// it reported (none until it reports some), as the window's indicator and readouts hold them.
struct SupplyState {
    bool fuseTripped = false;
    std::optional<ActualValues> values;

    bool operator==(const SupplyState&) const = default;
};

// One poll as the window makes it: the modem-status lines, and on DSR the two actual values.
// Nothing when the bridge did not answer; `last` is kept where the poll told nothing new (no
// DSR, or fewer than two value bytes).
std::optional<SupplyState> pollSupply(SupplyLink& link, const std::optional<SupplyState>& last);

}  // namespace zdroj::ctl
