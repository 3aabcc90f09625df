#pragma once

#include <QDateTime>
#include <QString>

#include "ctl/command_line.h"
#include "ctl/supply_state.h"

namespace zdroj::ctl {

// The lines that status and watch write. Text is for people, in Czech with decimal commas; CSV
// and JSON are for programs, with ASCII field names, decimal points and the time in ISO 8601
// with its offset from UTC. Every line ends in a newline.

// The line before the first reading: CSV's header, nothing for the others.
QString headerLine(OutputFormat format);
QString readingLine(OutputFormat format, const QDateTime& localTime, const SupplyState& state);

}  // namespace zdroj::ctl
