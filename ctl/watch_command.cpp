// watch: the window's poll, written down one line per change.
#include "ctl/commands.h"
#include "ctl/exit_code.h"
#include "ctl/open_failure.h"
#include "ctl/reading_format.h"

namespace zdroj::ctl {

int watchSupply(SupplyLink& link, const Command& command, const CtlEnvironment& environment) {
    writeNow(*environment.out, headerLine(command.format));
    std::optional<SupplyState> last;
    int lines = 0;
    while (!environment.stopRequested()) {
        const auto pollStart = environment.now();
        const std::optional<SupplyState> state = pollSupply(link, last);
        if (state && state != last) {
            writeNow(*environment.out,
                     readingLine(command.format, environment.localTime(), *state));
            last = state;
            ++lines;
        }
        if (state && command.exitOnTrip && state->fuseTripped) {
            writeNow(*environment.err, QStringLiteral("Pojistka vypadla.\n"));
            return kFuseTripped;
        }
        if (command.count && lines >= *command.count) return kSuccess;
        if (link.supplyLost()) {
            writeNow(*environment.err, noAnswerMessage(link));
            return kSupplyFailed;
        }
        // Like the window's timer: the next poll one interval after this one began, at once
        // when this one took longer.
        const auto untilNext = pollStart + command.interval - environment.now();
        if (untilNext > decltype(untilNext)::zero() && !environment.stopRequested())
            environment.pause(std::chrono::duration_cast<std::chrono::milliseconds>(untilNext));
    }
    return kSuccess;
}

}  // namespace zdroj::ctl
