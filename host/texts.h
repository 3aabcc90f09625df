#pragma once

#include <QString>

// The host's lines for standard error, in the user's words.
namespace zdroj::texts {

// The supply is open again after `gapMs` without it: "Zdroj je zpět po 5,2 s."
QString supplyBack(qint64 gapMs);

}  // namespace zdroj::texts
