#pragma once

#include <QString>

#include "link/supply_link.h"

namespace zdroj::ctl {

// What zdroj-ctl tells a script when the supply could not be opened: exit code 4 when another
// program holds it (the window, most likely), 1 for every other cause.
int exitCodeFor(const SupplyError& error);
// The message for standard error: the cause in the user's words, then the link's reasons, one
// line each; it ends in a newline.
QString messageFor(const SupplyError& error);

// The message for standard error when the supply was lost during a command: the window's words
// for it, then how the loss was seen; it ends in a newline.
QString lossMessage(SupplyLoss loss);
// What a command that got no answer tells: the loss when the link lost the supply, otherwise the
// window's "Chyba komunikace"; it ends in a newline.
QString noAnswerMessage(const SupplyLink& link);

}  // namespace zdroj::ctl
