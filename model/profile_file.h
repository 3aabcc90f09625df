#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "model/sequence.h"

namespace zdroj {

// A profile file's steps, or why it has none. `refusal` is in Czech and names the line
// ("řádek 7: …"); empty when `steps` hold the file.
struct ProfileOrRefusal {
    std::vector<SequenceStep> steps;
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};

// Reads a profile: one step a line, `voltage_v,current_limit_a,dwell_s` with decimal points, or
// as Czech spreadsheets save it, `;` between the fields and decimal commas. A first line that
// holds no number is a header; blank lines (also a spreadsheet's empty row, `;;`) are skipped;
// a UTF-8 byte order mark and CRLF line ends are taken as they come. The values are read as
// zdroj-ctl reads its arguments: on the supply's grid, the dwell from 0,25 to 3600 s by 1 ms.
ProfileOrRefusal readProfile(const QByteArray& contents);

}  // namespace zdroj
