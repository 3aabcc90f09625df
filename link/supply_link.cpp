#include "link/supply_link.h"

#include <thread>

namespace zdroj {

void sleepThread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

SupplyLink::SupplyLink(std::unique_ptr<Bridge> bridge, SleepFunction sleep)
    : bridge_(std::move(bridge)), sleep_(std::move(sleep)) {}

SupplyLink::~SupplyLink() { CloseSupply(); }

void SupplyLink::OpenSupply() {
    if (!bridge_->openByDescription(kDescription)) throw SupplyError(kNotConnected);
    open_ = true;
    // The supply's answers to configuration and start-up carry nothing we act on.
    bridge_->setBaudRate(kBaudRate);
    bridge_->setTimeouts(kTimeout, kTimeout);
    sleep_(kWait);
    bridge_->writeByte(kStartupFirst);
    bridge_->readByte();
    bridge_->writeByte(kStartupSecond);
    bridge_->readByte();
}

void SupplyLink::CloseSupply() {
    if (!open_) return;
    open_ = false;
    bridge_->close();
}

bool SupplyLink::SendSetting(std::uint8_t voltageCode, std::uint8_t currentCode) {
    // Both bytes always go out, so the supply never stays half-way through an exchange.
    bridge_->writeByte(voltageCode);
    sleep_(kWait);
    const std::optional<std::uint8_t> voltageEcho = bridge_->readByte();
    bridge_->writeByte(currentCode);
    sleep_(kWait);
    const std::optional<std::uint8_t> currentEcho = bridge_->readByte();
    return voltageEcho == voltageCode && currentEcho == currentCode;
}

std::optional<std::uint16_t> SupplyLink::ReadLineStatus() { return bridge_->modemStatus(); }

std::optional<ActualValues> SupplyLink::ReadActualValues() {
    const std::optional<std::uint8_t> voltage = bridge_->readByte();
    const std::optional<std::uint8_t> current = bridge_->readByte();
    if (!voltage || !current) return std::nullopt;
    return ActualValues{*voltage, *current};
}

}  // namespace zdroj
