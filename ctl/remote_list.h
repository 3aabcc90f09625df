#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <vector>

#include "model/sequence.h"

// run with --connect: the list as SCPI lines for the service's engine, and the service's record
// of the steps' starts read back.
namespace zdroj::ctl {

// The lines that define `list` on the service (LIST:VOLT, LIST:CURR, LIST:DWEL, then the
// count, the trip rule and the end state), each within the service's line limit: a long list
// goes on in LIST:...:APP lines; a value the same for every step is sent once.
QList<QByteArray> listDefinitionLines(const SequenceList& list);

struct RecordedStart {
    long long number;  // the service's count of step starts
    std::size_t step;  // 0-based
    long long round;   // 0-based
    qint64 plannedMs;  // epoch
    qint64 lateMicros;
};
struct RecordedStarts {
    long long latest;  // the number of the latest start
    long long missed;  // starts the service no longer kept
    std::vector<RecordedStart> starts;
};
// The answer to LIST:STEP:STAR?, nothing for one that is not.
std::optional<RecordedStarts> readRecordedStarts(const QByteArray& answer);

}  // namespace zdroj::ctl
