#pragma once

#include <QString>

#include "link/diagnostics.h"

// zdroj-ctl's own texts.
namespace zdroj::texts {

QString supplyInUse();  // the supply is there, but another program holds it
// One device of a survey (zdroj-ctl list): its ids, bus and device number, product string and
// serial, and whether it can be used or why not.
QString surveyLine(const FoundDevice& device);
// Why zdroj-ctl could not write its standard output, from the write's errno.
QString outputFailed(int error);

}  // namespace zdroj::texts
