/*
 * Turns a client's three separate lists into steps that each hold a voltage code, a current code
 * and a dwell. The longest list sets the number of steps, and the lengths are checked before
 * anything is built.
 */
#include "scpi/list.h"

#include <algorithm>

namespace zdroj::scpi {

std::size_t ListDefinition::points() const {
    return std::max({voltages.size(), currents.size(), dwells.size()});
}

std::optional<ListRun> ListDefinition::run() const {
    const std::size_t steps = points();
    const auto fits = [steps](std::size_t size) { return size == 1 || size == steps; };
    // Three voltages, one current and three dwells make three steps; two currents there, or none,
    // give no run.
    if (steps == 0 || !fits(voltages.size()) || !fits(currents.size()) || !fits(dwells.size()))
        return std::nullopt;
    // One value of a list stands for every step.
    const auto at = [](const auto& values, std::size_t step) {
        return values[values.size() == 1 ? 0 : step];
    };
    ListRun run{{}, count, holdAtEnd, continueOnTrip};
    run.steps.reserve(steps);
    for (std::size_t step = 0; step < steps; ++step)
        run.steps.push_back({Codes{static_cast<std::uint8_t>(at(voltages, step)),
                                   static_cast<std::uint8_t>(at(currents, step))},
                             at(dwells, step)});
    return run;
}

}  // namespace zdroj::scpi
