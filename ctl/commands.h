#pragma once

#include <chrono>

#include "ctl/command_line.h"
#include "ctl/run_ctl.h"
#include "link/supply_link.h"

namespace zdroj::ctl {

// The window polls every 100 ms; status polls as often while it waits.
inline constexpr std::chrono::milliseconds kPollInterval{100};

// Each runs one command on a link that is open and returns the exit code; the caller closes it.
int setOutput(SupplyLink& link, const Command& command, const CtlEnvironment& environment);
int showStatus(SupplyLink& link, const Command& command, const CtlEnvironment& environment);
int watchSupply(SupplyLink& link, const Command& command, const CtlEnvironment& environment);

// Writes `text` at once, so that a run killed later has lost nothing it wrote.
void writeNow(std::ostream& stream, const QString& text);

}  // namespace zdroj::ctl
