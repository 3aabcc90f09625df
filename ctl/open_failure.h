#pragma once

#include <QString>

#include "link/supply_link.h"

namespace zdroj::ctl {

// Why the supply could not be opened, as zdroj-ctl tells it to a script.
enum class OpenFailure {
    NotConnected,  // no supply found, or none that could be opened
    InUse,         // the supply is there, but another program holds the bridge
};

// The one place that reads the reason out of the link's failure. Today's link raises one text
// for every failed open and says nothing more, so every failure is NotConnected.
OpenFailure openFailureOf(const SupplyError& error);

int exitCodeFor(OpenFailure failure);
// The message for standard error, which ends in a newline.
QString messageFor(OpenFailure failure, const SupplyError& error);

}  // namespace zdroj::ctl
