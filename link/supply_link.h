#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/bridge.h"
#include "link/diagnostics.h"
#include "link/protocol.h"

namespace zdroj {

// Raised when the supply cannot be opened. The reason and the devices found say why, for the
// programs to act on and to tell the user in their own words.
class SupplyError : public std::runtime_error {
  public:
    SupplyError(OpenFailure reason, std::vector<FoundDevice> devicesFound);

    OpenFailure reason() const { return reason_; }
    const std::vector<FoundDevice>& devicesFound() const { return devicesFound_; }

  private:
    OpenFailure reason_;
    std::vector<FoundDevice> devicesFound_;
};

// How a setting exchange ended, for whoever asked for it.
enum class SettingResult {
    Confirmed,
    Failed,  // a wrong or missing echo
    Lost,    // the supply is gone
    // The model would not send it (a lock held by another source, or a tripped watchdog):
    // nothing reached the wire.
    Refused,
};

// What a setting does with the modem lines while it waits for its echoes: it reads them every
// `period`, counted from the last read of them (a poll's too), and hands each read to `seen`
// (nothing when the bridge did not answer). A modem-status read touches no byte of the stream, so
// the setting's bytes and waits stay as they are; the fuse is seen during a flood of settings as
// often as between them. Without `seen` the lines are not read.
struct LineWatch {
    std::chrono::milliseconds period = protocol::kPollInterval;
    std::function<void(std::optional<std::uint16_t> status)> seen;
};

// The byte protocol with the power supply over one bridge. Every call blocks the caller, so the
// model makes them on a thread of their own (ExchangeThread), never on an event loop.
//
// Each byte the link writes is answered by the supply with one byte, so whatever the bridge
// received before a byte goes out is not its answer: the link drops it first. What an exchange
// that went wrong leaves behind is dropped at its end, so that it is never read as values; while
// such a drop is not confirmed, reading values only tries the drop again.
//
// The link tells a lost supply from bad luck: the supply is lost once the bridge reports its
// device gone, or once the status polls have failed for protocol::kLostAfter in a row. From then on
// the link makes no bridge call but the close, and every operation answers "nothing" or false,
// until it is closed and opened again.
class SupplyLink {
  public:
    // `sleep` makes the link's waits; `clock` times the failed polls and what is left of the
    // start-up wait. Tests put virtual ones.
    explicit SupplyLink(std::unique_ptr<Bridge> bridge,
                        protocol::Sleep sleep = protocol::sleepThread,
                        protocol::Clock clock = std::chrono::steady_clock::now);
    ~SupplyLink();
    SupplyLink(const SupplyLink&) = delete;
    SupplyLink& operator=(const SupplyLink&) = delete;

    // The supply the next OpenSupply takes: the one whose USB serial string is exactly `serial`,
    // or with nothing (as at first) the first one the bridge finds.
    void setWantedSerial(std::optional<std::string> serial) { wantedSerial_ = std::move(serial); }
    const std::optional<std::string>& wantedSerial() const { return wantedSerial_; }

    // Opens the bridge, sets speed and time-outs and runs the start-up exchange.
    // `whileWaiting` runs on the caller's thread inside the wait before the exchange, which then
    // sleeps only what is left of it. Throws SupplyError when no supply can be opened. A link
    // closed after a loss opens afresh: the loss and what the last supply left are forgotten.
    void OpenSupply(const std::function<void()>& whileWaiting = {});
    // Closes the bridge; a link that is not open is left alone.
    void CloseSupply();
    // Sends both codes; true only when the supply echoed each of them in this exchange. Inside
    // the waits for the echoes the lines are read as `watch` says; a read that fails counts
    // toward the loss as a poll's does. `writing` runs just before the first byte goes out (a
    // list times its steps there).
    bool SendSetting(std::uint8_t voltageCode, std::uint8_t currentCode,
                     const LineWatch& watch = {}, const std::function<void()>& writing = {});
    // The modem-status value, or nothing when the bridge did not answer.
    std::optional<std::uint16_t> ReadLineStatus();
    // The two values the supply has waiting, or nothing when fewer than two bytes came.
    std::optional<Codes> ReadActualValues();

    bool isOpen() const { return open_; }
    // The devices the last OpenSupply looked at, opened or not, the supplies it did not take
    // among them (DeviceAccess::NotChosen).
    std::vector<FoundDevice> devicesFound() const { return bridge_->devicesFound(); }
    // Every device the bridge could be and whether it could be opened as the supply; it claims
    // nothing and sends nothing, so it may run while another program holds a supply.
    std::vector<FoundDevice> survey() { return bridge_->survey(protocol::kDescription); }

    // Whether, and how, the supply was lost while the link was open.
    SupplyLoss loss() const { return loss_; }
    bool supplyLost() const { return loss_ != SupplyLoss::None; }

  private:
    // One byte out, after dropping what came before it, and its answer if one came in time.
    // `clean` turns false when the bridge did not confirm the drop.
    // `beforeWrite`, if any, runs just before the byte goes out.
    std::optional<std::uint8_t> answerTo(std::uint8_t byte, std::chrono::milliseconds wait,
                                         bool& clean, const LineWatch& watch = {},
                                         const std::function<void()>& beforeWrite = {});
    // Sleeps `wait`, reading the lines inside it whenever `watch` has a read due.
    void waitWatchingLines(std::chrono::milliseconds wait, const LineWatch& watch);
    // Drops what a finished exchange may have left; values are not read until that worked.
    void discardLeftovers();
    void noticeDeviceGone();
    void waitBeforeStartup(const std::function<void()>& whileWaiting);

    std::unique_ptr<Bridge> bridge_;
    std::optional<std::string> wantedSerial_;
    protocol::Sleep sleep_;
    protocol::Clock clock_;
    bool open_ = false;
    SupplyLoss loss_ = SupplyLoss::None;
    bool leftoversMayWait_ = false;  // the last drop of an exchange's leftovers was not confirmed
    // When the present run of failed polls began; nothing while the last poll was answered.
    std::optional<std::chrono::steady_clock::time_point> pollsFailingSince_;
    // When the lines were last asked for; nothing since the open.
    std::optional<std::chrono::steady_clock::time_point> linesReadAt_;
};

}  // namespace zdroj
