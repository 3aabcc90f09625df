#include "link/supply_link.h"

#include <thread>

namespace zdroj {

void sleepThread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

SupplyLink::SupplyLink(std::unique_ptr<Bridge> bridge, SleepFunction sleep, ClockFunction now)
    : bridge_(std::move(bridge)), sleep_(std::move(sleep)), now_(std::move(now)) {}

SupplyLink::~SupplyLink() { CloseSupply(); }

void SupplyLink::OpenSupply(const std::function<void()>& whileWaiting) {
    if (!bridge_->openByDescription(kDescription)) throw SupplyError(kNotConnected);
    open_ = true;
    // The supply's answers to configuration and start-up carry nothing we act on.
    bridge_->setBaudRate(kBaudRate);
    bridge_->setTimeouts(kTimeout, kTimeout);
    waitBeforeStartup(whileWaiting);
    bridge_->writeByte(kStartupFirst);
    bridge_->readByte();
    bridge_->writeByte(kStartupSecond);
    bridge_->readByte();
}

void SupplyLink::waitBeforeStartup(const std::function<void()>& whileWaiting) {
    if (!whileWaiting) {
        sleep_(kWait);
        return;
    }
    const std::chrono::steady_clock::time_point start = now_();
    whileWaiting();
    // Rounded up, so the supply never gets its first start-up byte sooner than after the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(start + kWait - now_());
    if (left > std::chrono::milliseconds::zero()) sleep_(left);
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
