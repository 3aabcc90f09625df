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

    SupplyLink link(environment.makeBridge(command.demo), environment.linkSleep);
    try {
        link.OpenSupply();
    } catch (const SupplyError& error) {
        const OpenFailure failure = openFailureOf(error);
        writeNow(*environment.err, messageFor(failure, error));
        return exitCodeFor(failure);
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
        case Action::Help:
        case Action::Version:
            break;
    }
    link.CloseSupply();
    return exitCode;
}

}  // namespace zdroj::ctl
