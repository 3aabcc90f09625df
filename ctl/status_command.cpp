// status: the fuse at once, and the actual values if the supply offers them within the wait.
#include "ctl/commands.h"
#include "ctl/exit_code.h"
#include "ctl/open_failure.h"
#include "ctl/reading_format.h"

namespace zdroj::ctl {

int showStatus(SupplyLink& link, const Command& command, const CtlEnvironment& environment) {
    const auto deadline = environment.now() + command.wait;
    std::optional<SupplyState> state;
    for (;;) {
        const auto pollStart = environment.now();
        if (const std::optional<SupplyState> polled = pollSupply(link, state)) {
            state = polled;
            if (state->values) break;
        }
        const auto now = environment.now();
        if (now >= deadline || environment.stopRequested() || link.supplyLost()) break;
        const auto untilNext = pollStart + kPollInterval - now;
        environment.pause(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(untilNext, deadline - now)));
    }
    if (!state) {
        // Not one poll was answered: there is nothing to tell but why.
        writeNow(*environment.err, noAnswerMessage(link));
        return kSupplyFailed;
    }
    writeNow(*environment.out, headerLine(command.format) +
                                   readingLine(command.format, environment.localTime(), *state));
    return kSuccess;
}

}  // namespace zdroj::ctl
