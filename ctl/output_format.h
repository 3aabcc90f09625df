#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "ctl/command_line.h"
#include "link/supply_link.h"

namespace zdroj::ctl {

// What the supply last told: the fuse at the latest answered poll, and the latest actual values
// it reported (none until it reports some).
struct SupplyState {
    bool fuseTripped = false;
    std::optional<Codes> values;

    bool operator==(const SupplyState&) const = default;
};

// The lines that zdroj-ctl writes. Text is for people, in Czech with decimal commas; CSV and JSON
// are for programs, with ASCII field names, decimal points and the time in ISO 8601 with its
// offset from UTC. Every line ends in a newline.

// The line before the first reading: CSV's header, nothing for the others.
QString headerLine(OutputFormat format);
QString readingLine(OutputFormat format, const QDateTime& localTime, const SupplyState& state);
// list: one line per device, after CSV's header; JSON gives one array of objects on one line.
QString deviceList(OutputFormat format, const std::vector<FoundDevice>& devices);

// run: a step's setting as it started, `lateMicros` after its planned time.
struct StepStart {
    std::size_t step;  // 0-based, as the list counts them
    std::size_t steps;
    long long round;                  // 0-based
    std::optional<long long> rounds;  // nothing: infinite
    Codes codes;
    QDateTime planned;
    qint64 lateMicros;
};
// Before the first step: CSV's header, nothing for the others.
QString stepHeaderLine(OutputFormat format);
// One line per step; steps and rounds counted from 1, as people count them.
QString stepLine(OutputFormat format, const StepStart& start);

// What set tells once the supply confirmed the setting.
QString settingLine(int voltageCode, int currentCode);

}  // namespace zdroj::ctl
