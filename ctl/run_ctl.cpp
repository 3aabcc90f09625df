/*
 * Takes a run from its arguments to its exit code. Parsing comes first, and help and version are
 * answered before a bridge is made, so they need no supply attached. The other actions share one
 * link, which is opened here, passed to the action's function and closed once that returns.
 */
#include "ctl/run_ctl.h"

#include "ctl/commands.h"
#include "ctl/exit_code.h"
#include "ctl/open_failure.h"

namespace zdroj::ctl {

int runCtl(const QStringList& arguments, const CtlEnvironment& environment) {
    const CommandOrError parsed = parseCommandLine(arguments);
    if (!parsed.command) {
        writeNow(*environment.err, parsed.error + QLatin1Char('\n'));
        return kUsage;
    }
    const Command& command = *parsed.command;
    if (command.action == Action::Help) {
        writeNow(*environment.out, helpText());
        return kSuccess;
    }
    if (command.action == Action::Version) {
        writeNow(*environment.out, versionText());
        return kSuccess;
    }

    // The link times its failed polls on the same clock as watch's interval.
    SupplyLink link(environment.makeBridge(command.demo), environment.linkSleep, environment.now);
    // A supply that cannot be opened ends the run here, before an action starts, with the message
    // and the exit code both drawn from the error.
    try {
        link.OpenSupply();
    } catch (const SupplyError& error) {
        writeNow(*environment.err, messageFor(error));
        return exitCodeFor(error);
    }
    int exitCode = kSuccess;
    switch (command.action) {
        case Action::Set:
            exitCode = setOutput(link, command, environment);
            break;
        case Action::Status:
            exitCode = showStatus(link, command, environment);
            break;
        case Action::Watch:
            exitCode = watchSupply(link, command, environment);
            break;
        // Both returned before the link was made, so nothing is left to do.
        case Action::Help:
        case Action::Version:
            break;
    }
    link.CloseSupply();
    return exitCode;
}

}  // namespace zdroj::ctl
