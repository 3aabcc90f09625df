/*
 * Plays the supply's side of the byte protocol in memory. Each byte written is echoed into a queue
 * and moves a small state machine; once a voltage and current pair is complete, it is applied and
 * the two actual values are queued behind the echoes. Reads drain that queue from the front, while
 * a count of the value bytes at its end drives DSR. No thread runs here: periodic values appear
 * only when a read or a status poll finds them due.
 */
#include "link/simulated_supply.h"

namespace zdroj {

using namespace protocol;

SimulatedSupply::SimulatedSupply(Clock clock, Sleep wait, std::optional<std::string> serial,
                                 double loadOhms)
    : clock_(std::move(clock)),
      wait_(std::move(wait)),
      serial_(std::move(serial)),
      loadOhms_(loadOhms) {}

std::unique_ptr<SimulatedSupply> SimulatedSupply::inRealTime(double loadOhms) {
    return std::make_unique<SimulatedSupply>(std::chrono::steady_clock::now, sleepThread,
                                             std::nullopt, loadOhms);
}

bool SimulatedSupply::openByDescription(const std::string& description,
                                        const std::optional<std::string>& serial) {
    if (open_ || description != kDescription) return false;
    if (serial && serial != serial_) return false;
    open_ = true;
    // The first periodic report falls due a full kReportPeriod after opening.
    lastReport_ = clock_();
    return true;
}

std::vector<FoundDevice> SimulatedSupply::survey(const std::string& description) {
    FoundDevice device;
    device.vendorId = kVendorId;
    device.productId = kProductIds.front();  // an FT232R, as on the supplies seen so far
    device.product = kDescription;
    device.serial = serial_;
    device.access = description != kDescription ? DeviceAccess::NotTried
                    : open_                     ? DeviceAccess::InUse
                                                : DeviceAccess::Available;
    return {device};
}

bool SimulatedSupply::setBaudRate(int baud) { return open_ && baud > 0; }

bool SimulatedSupply::setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds) {
    readTimeout_ = read;
    return open_;
}

bool SimulatedSupply::writeByte(std::uint8_t byte) {
    if (!open_) return false;
    // A new exchange supersedes values the program has not fetched, so they cannot be taken for
    // an echo.
    if (valueBytesWaiting_ > 0) {
        // Values sit behind any echoes, so cutting from the end leaves unread echoes in place.
        replies_.erase(replies_.end() - valueBytesWaiting_, replies_.end());
        valueBytesWaiting_ = 0;
    }
    replies_.push_back(byte);
    switch (expecting_) {
        case Expecting::VoltageOrStartup:
            if (byte == kStartupFirst) {
                expecting_ = Expecting::StartupSecond;
            } else {
                pendingVoltage_ = byte;
                expecting_ = Expecting::Current;
            }
            break;
        case Expecting::StartupSecond:
            expecting_ = Expecting::VoltageOrStartup;
            break;
        // Any byte counts as a current here: 0xF1 means start-up only in first place.
        case Expecting::Current:
            expecting_ = Expecting::VoltageOrStartup;
            applySetting(pendingVoltage_, byte);
            break;
    }
    return true;
}

std::optional<std::uint8_t> SimulatedSupply::readByte() {
    if (open_) offerValuesWhenDue();
    if (!open_ || replies_.empty()) {
        if (wait_) wait_(readTimeout_);
        return std::nullopt;
    }
    const std::uint8_t byte = replies_.front();
    replies_.pop_front();
    // Echoes come out first, so the count falls only once the values are reached: with one echo
    // and two values, the first pop leaves 2 bytes and the count at 2, the second leaves 1 and
    // lowers it to 1.
    if (valueBytesWaiting_ > static_cast<int>(replies_.size())) --valueBytesWaiting_;
    return byte;
}

std::optional<std::uint16_t> SimulatedSupply::modemStatus() {
    if (!open_) return std::nullopt;
    offerValuesWhenDue();
    std::uint16_t status = 0;
    if (tripped_) status |= kCtsFuseTripped;
    if (valueBytesWaiting_ > 0) status |= kDsrValuesWaiting;
    return status;
}

bool SimulatedSupply::discardReceived() {
    if (!open_) return false;
    replies_.clear();
    valueBytesWaiting_ = 0;
    return true;
}

// The setting and a tripped fuse outlast closing; unread bytes do not.
void SimulatedSupply::close() {
    open_ = false;
    replies_.clear();
    valueBytesWaiting_ = 0;
}

void SimulatedSupply::applySetting(std::uint8_t voltage, std::uint8_t current) {
    voltageCode_ = voltage;
    currentCode_ = current;
    // v x 0.1 V over R ohms draws v x 0.1 / R A, over a limit of c x 0.01 A when
    // 10 v > c R. A current exactly at the limit holds, whatever the rounding of R.
    constexpr double kRounding = 1e-9;
    // Over 10 ohms, codes 120 and 100 give 1200 against 1000 and trip; 100 and 100 give 1000
    // against just over 1000 and hold.
    tripped_ = 10.0 * voltage > current * loadOhms_ * (1.0 + kRounding);
    offerValues();
}

void SimulatedSupply::offerValues() {
    replies_.push_back(outputVoltageCode());
    replies_.push_back(currentCode_);
    valueBytesWaiting_ = 2;
    lastReport_ = clock_();
}

void SimulatedSupply::offerValuesWhenDue() {
    // Unread bytes hold the report back, so periodic values never land behind an echo.
    if (valueBytesWaiting_ == 0 && replies_.empty() && clock_() - lastReport_ >= kReportPeriod)
        offerValues();
}

}  // namespace zdroj
