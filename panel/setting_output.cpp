// Setting the output: the bars choose the codes, the previews follow them, and "Nastavit" sends
// them to the supply.
#include <QMessageBox>
#include <cstdint>

#include "app/test_form.h"
#include "panel/readout_format.h"

void TTestForm::sbScroll() {
    // Both previews, whichever bar moved; the positions come from the bars themselves.
    ui_.Volt->setText(FormatVoltage(ui_.sbVolt->value(), ui_.sbVolt->maximum(), locale()));
    ui_.Amper->setText(FormatCurrent(ui_.sbAmper->value(), ui_.sbAmper->maximum(), locale()));
}

void TTestForm::TlacitkoClick() {
    // Every position of the bars fits in a byte.
    const auto voltageCode = static_cast<std::uint8_t>(ui_.sbVolt->value());
    const auto currentCode = static_cast<std::uint8_t>(ui_.sbAmper->value());
    if (!link_->SendSetting(voltageCode, currentCode)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("PELMARIX"),
                        QStringLiteral("Chyba komunikace"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    ui_.VoltAkt->setText(FormatVoltage(voltageCode, ui_.sbVolt->maximum(), locale()));
    ui_.AmperAkt->setText(FormatCurrent(currentCode, ui_.sbAmper->maximum(), locale()));
}
