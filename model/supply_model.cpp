#include "model/supply_model.h"

#include <utility>

namespace zdroj {

SupplyModel::SupplyModel(std::unique_ptr<SupplyLink> link, QObject* parent)
    : QObject(parent), link_(std::move(link)) {}

SupplyModel::~SupplyModel() { close(); }

void SupplyModel::open(const std::function<void()>& whileWaiting) {
    link_->OpenSupply(whileWaiting);
    noticeLoss();
}

void SupplyModel::close() { link_->CloseSupply(); }

std::string SupplyModel::serialNumber() const {
    for (const FoundDevice& device : link_->devicesFound())
        if (device.access == DeviceAccess::Opened) return device.serial.value_or("");
    return {};
}

std::optional<std::uint16_t> SupplyModel::readLines() {
    const std::optional<std::uint16_t> status = link_->ReadLineStatus();
    if (status) {
        const bool tripped = protocol::fuseTripped(*status);
        if (std::exchange(fuseTripped_, tripped) != tripped) {
            if (tripped) ++fuseTrips_;
            emit fuseChanged(tripped);
        }
    }
    noticeLoss();
    return status;
}

std::optional<ActualValues> SupplyModel::readValues() {
    const std::optional<ActualValues> values = link_->ReadActualValues();
    if (values) {
        reported_ = values;
        if (!programmed_) program(*values);
        showReadouts(*values);
    }
    noticeLoss();
    return values;
}

bool SupplyModel::poll() {
    const std::optional<std::uint16_t> status = readLines();
    if (!status) return false;
    if (protocol::valuesWaiting(*status)) readValues();
    return true;
}

bool SupplyModel::sendSetting(std::uint8_t voltageCode, std::uint8_t currentCode) {
    const bool confirmed = link_->SendSetting(voltageCode, currentCode);
    ++(confirmed ? settingsConfirmed_ : settingsFailed_);
    if (confirmed) {
        program({voltageCode, currentCode});
        showReadouts({voltageCode, currentCode});
    }
    noticeLoss();
    return confirmed;
}

void SupplyModel::showReadouts(ActualValues codes) {
    if (std::exchange(readouts_, codes) != codes) emit readoutsChanged(codes);
}

void SupplyModel::program(ActualValues codes) {
    if (std::exchange(programmed_, codes) != codes) emit programmedChanged(codes);
}

void SupplyModel::noticeLoss() {
    if (lossTold_ || !link_->supplyLost()) return;
    lossTold_ = true;
    emit lost(link_->loss());
}

}  // namespace zdroj
