#pragma once

#include <QByteArray>
#include <QJsonObject>

#include "link/protocol.h"
#include "web/metrics.h"

namespace zdroj::mqtt {

// PREFIX/state: what the model knows now, as a JSON object that Home Assistant's templates and
// any other subscriber read. Values are in volts and amperes, each the grid's exact decimal
// (12.3, never 12.300000000000001); what is not known yet (no report, no setting, no poll) is
// null:
//   {"serial": "ZD1" | null, "fuseTripped": false,
//    "reported": {"voltage": 12.3, "current": 0.5} | null, "programmed": {...} | null,
//    "lockOwner": "SCPI 127.0.0.1:40222" | null, "sequenceStep": 3 | null,
//    "watchdog": {"armed": true, "delaySeconds": 10, "tripped": false},
//    "lastPollMs": 1767420000123 | null}
// `reading` as web::readingOf(model) gives it, its lastPollMs the time of the last answered poll.
// A code as the double nearest to the grid's decimal of it, which JSON's shortest form writes as
// that decimal.
double gridValue(int code, const protocol::Scale& scale);

QJsonObject stateObject(const web::MetricsReading& reading);
QByteArray stateMessage(const web::MetricsReading& reading);

}  // namespace zdroj::mqtt
