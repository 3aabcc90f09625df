#include "link/supply_link.h"

#include <algorithm>

namespace zdroj {

using namespace protocol;

SupplyError::SupplyError(OpenFailure reason, std::vector<FoundDevice> devicesFound)
    : std::runtime_error("no power supply could be opened"),
      reason_(reason),
      devicesFound_(std::move(devicesFound)) {}

SupplyLink::SupplyLink(std::unique_ptr<Bridge> bridge, Sleep sleep, Clock clock)
    : bridge_(std::move(bridge)), sleep_(std::move(sleep)), clock_(std::move(clock)) {}

SupplyLink::~SupplyLink() { CloseSupply(); }

void SupplyLink::OpenSupply(const std::function<void()>& whileWaiting) {
    if (!bridge_->openByDescription(kDescription, wantedSerial_)) {
        const std::vector<FoundDevice> found = bridge_->devicesFound();
        throw SupplyError(bridge_->driverMissing()
                              ? OpenFailure::DriverMissing
                              : openFailureReason(found, kDescription, wantedSerial_),
                          found);
    }
    open_ = true;
    loss_ = SupplyLoss::None;
    leftoversMayWait_ = false;
    pollsFailingSince_.reset();
    linesReadAt_.reset();
    // The supply's answers to configuration and start-up carry nothing we act on.
    bridge_->setBaudRate(kBaudRate);
    bridge_->setTimeouts(kTimeout, kTimeout);
    noticeDeviceGone();
    if (supplyLost()) return;
    waitBeforeStartup(whileWaiting);
    bool clean = true;
    answerTo(kStartupFirst, std::chrono::milliseconds{0}, clean);
    if (supplyLost()) return;
    answerTo(kStartupSecond, std::chrono::milliseconds{0}, clean);
    // A late answer must not pass for values.
    discardLeftovers();
}

void SupplyLink::waitBeforeStartup(const std::function<void()>& whileWaiting) {
    if (!whileWaiting) {
        sleep_(kWait);
        return;
    }
    const std::chrono::steady_clock::time_point start = clock_();
    whileWaiting();
    // Rounded up, so the supply never gets its first start-up byte sooner than after the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(start + kWait - clock_());
    if (left > std::chrono::milliseconds::zero()) sleep_(left);
}

void SupplyLink::CloseSupply() {
    if (!open_) return;
    open_ = false;
    bridge_->close();
}

bool SupplyLink::SendSetting(std::uint8_t voltageCode, std::uint8_t currentCode,
                             const LineWatch& watch, const std::function<void()>& writing) {
    if (supplyLost()) return false;
    // Both bytes always go out, so the supply never stays half-way through an exchange.
    bool clean = true;
    const std::optional<std::uint8_t> voltageEcho =
        answerTo(voltageCode, kWait, clean, watch, writing);
    if (supplyLost()) return false;
    const std::optional<std::uint8_t> currentEcho = answerTo(currentCode, kWait, clean, watch);
    if (supplyLost()) return false;
    // Without the drop confirmed, a matching byte may have been waiting from before.
    const bool confirmed = clean && voltageEcho == voltageCode && currentEcho == currentCode;
    if (!confirmed) discardLeftovers();
    return confirmed;
}

std::optional<std::uint16_t> SupplyLink::ReadLineStatus() {
    if (supplyLost()) return std::nullopt;
    const auto start = clock_();
    linesReadAt_ = start;
    const std::optional<std::uint16_t> status = bridge_->modemStatus();
    noticeDeviceGone();
    if (status) {
        pollsFailingSince_.reset();
        return status;
    }
    // One failed poll is bad luck; a second of them is a supply that is no longer there.
    if (!pollsFailingSince_) pollsFailingSince_ = start;
    if (!supplyLost() && clock_() - *pollsFailingSince_ >= kLostAfter)
        loss_ = SupplyLoss::StatusSilent;
    return std::nullopt;
}

std::optional<Codes> SupplyLink::ReadActualValues() {
    if (supplyLost()) return std::nullopt;
    // What an exchange left behind comes first in the line; the supply reports again.
    if (leftoversMayWait_) {
        discardLeftovers();
        return std::nullopt;
    }
    const std::optional<std::uint8_t> voltage = bridge_->readByte();
    noticeDeviceGone();
    if (supplyLost()) return std::nullopt;
    const std::optional<std::uint8_t> current = bridge_->readByte();
    noticeDeviceGone();
    if (supplyLost()) return std::nullopt;
    if (!voltage || !current) {
        // The half that came, or the half still to come, belongs to no pair.
        discardLeftovers();
        return std::nullopt;
    }
    return Codes{*voltage, *current};
}

std::optional<std::uint8_t> SupplyLink::answerTo(std::uint8_t byte, std::chrono::milliseconds wait,
                                                 bool& clean, const LineWatch& watch,
                                                 const std::function<void()>& beforeWrite) {
    clean = bridge_->discardReceived() && clean;
    noticeDeviceGone();
    if (supplyLost()) return std::nullopt;
    if (beforeWrite) beforeWrite();
    bridge_->writeByte(byte);
    noticeDeviceGone();
    if (supplyLost()) return std::nullopt;
    if (wait.count() > 0) waitWatchingLines(wait, watch);
    if (supplyLost()) return std::nullopt;
    const std::optional<std::uint8_t> answer = bridge_->readByte();
    noticeDeviceGone();
    return answer;
}

void SupplyLink::waitWatchingLines(std::chrono::milliseconds wait, const LineWatch& watch) {
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    // The next chance to read the lines after a wait comes only once its echo is read and the
    // next byte is out, or the poll after the setting has begun: a read due that soon is made
    // this much before the wait's end, which it must not stretch.
    constexpr milliseconds kReadAhead{10};
    const auto end = clock_() + wait;
    while (watch.seen) {
        const auto now = clock_();
        const auto due = linesReadAt_ ? *linesReadAt_ + watch.period : now;
        if (due >= end + kReadAhead) break;
        const auto at = std::min(due, end - kReadAhead);
        if (at > now) sleep_(ceil<milliseconds>(at - now));
        watch.seen(ReadLineStatus());
        if (supplyLost()) return;
    }
    // The echo is never read sooner than the whole wait after its byte.
    const auto left = ceil<milliseconds>(end - clock_());
    if (left > milliseconds::zero()) sleep_(left);
}

void SupplyLink::discardLeftovers() {
    if (supplyLost()) return;
    leftoversMayWait_ = !bridge_->discardReceived();
    noticeDeviceGone();
}

void SupplyLink::noticeDeviceGone() {
    if (loss_ == SupplyLoss::None && bridge_->deviceGone()) loss_ = SupplyLoss::DeviceGone;
}

}  // namespace zdroj
