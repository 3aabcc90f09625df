// Monitoring: ten times a second the supply's line signals are polled; CTS is the tripped fuse,
// DSR the actual values waiting to be read.
#include <QColor>
#include <cstdint>
#include <optional>

#include "app/test_form.h"
#include "link/bridge.h"
#include "panel/readout_format.h"

namespace {

const QColor kFuseTripped{0xFF, 0x00, 0x00};
const QColor kFuseHolds{0x00, 0xFF, 0x00};

}  // namespace

void TTestForm::PreteceniCasovace() {
    const std::optional<std::uint16_t> status = link_->ReadLineStatus();
    // A poll the bridge did not answer says nothing about the lines: everything stays as shown.
    if (!status) return;

    // The alarm is asked for before anything else, so it starts even when reading takes long.
    const bool tripped = (*status & zdroj::kCtsFuseTripped) != 0;
    if (tripped) requestAlarm_();
    ui_.pojistka->setColor(tripped ? kFuseTripped : kFuseHolds);

    if ((*status & zdroj::kDsrValuesWaiting) == 0) return;
    const std::optional<zdroj::ActualValues> values = link_->ReadActualValues();
    // Fewer than two bytes came: better the last values shown than half a reading.
    if (!values) return;
    ui_.VoltAkt->setText(FormatVoltage(values->voltageCode, ui_.sbVolt->maximum(), locale()));
    ui_.AmperAkt->setText(FormatCurrent(values->currentCode, ui_.sbAmper->maximum(), locale()));
}
