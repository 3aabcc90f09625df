/*
 * Polls the line status first and reads the values only when it announces them; otherwise those in
 * `last` carry over, beside a fuse state that is always fresh.
 */
#include "ctl/supply_state.h"

namespace zdroj::ctl {

std::optional<SupplyState> pollSupply(SupplyLink& link, const std::optional<SupplyState>& last) {
    const std::optional<std::uint16_t> status = link.ReadLineStatus();
    if (!status) return std::nullopt;
    SupplyState state = last.value_or(SupplyState{});
    state.fuseTripped = fuseTripped(*status);
    if (valuesWaiting(*status)) {
        if (const std::optional<ActualValues> values = link.ReadActualValues())
            state.values = values;
    }
    return state;
}

}  // namespace zdroj::ctl
