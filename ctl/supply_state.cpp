#include "ctl/supply_state.h"

namespace zdroj::ctl {

bool operator==(const SupplyState& a, const SupplyState& b) {
    if (a.fuseTripped != b.fuseTripped || a.values.has_value() != b.values.has_value())
        return false;
    return !a.values || (a.values->voltageCode == b.values->voltageCode &&
                         a.values->currentCode == b.values->currentCode);
}

std::optional<SupplyState> pollSupply(SupplyLink& link, const std::optional<SupplyState>& last) {
    const std::optional<std::uint16_t> status = link.ReadLineStatus();
    if (!status) return std::nullopt;
    SupplyState state = last.value_or(SupplyState{});
    state.fuseTripped = (*status & kCtsFuseTripped) != 0;
    if ((*status & kDsrValuesWaiting) != 0) {
        if (const std::optional<ActualValues> values = link.ReadActualValues())
            state.values = values;
    }
    return state;
}

}  // namespace zdroj::ctl
