#pragma once

#include "ctl/command_line.h"
#include "ctl/commands.h"

namespace zdroj::ctl {

// set, off, status and watch with --connect: the same lines, formats and exit codes as on the
// bridge, over SCPI to the service that holds the supply (a window's --listen or serve).
int runOverScpi(const Command& command, const CtlEnvironment& environment);

}  // namespace zdroj::ctl
