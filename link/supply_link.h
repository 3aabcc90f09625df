#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "link/bridge.h"

namespace zdroj {

// Raised when the supply cannot be opened; the text is shown to the user as it stands.
class SupplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using SleepFunction = std::function<void(std::chrono::milliseconds)>;
using ClockFunction = std::function<std::chrono::steady_clock::time_point()>;

// Blocks the calling thread; the link's waits go through this unless a test puts its own.
void sleepThread(std::chrono::milliseconds duration);

// The modem-status lines that the supply drives; the other bits of the status carry nothing.
inline constexpr std::uint16_t kCtsFuseTripped = 0x10;
inline constexpr std::uint16_t kDsrValuesWaiting = 0x20;

// CTS: the supply's current fuse has tripped and its output is off.
constexpr bool fuseTripped(std::uint16_t status) { return (status & kCtsFuseTripped) != 0; }
// DSR: the supply has its two actual values waiting to be read.
constexpr bool valuesWaiting(std::uint16_t status) { return (status & kDsrValuesWaiting) != 0; }

struct ActualValues {
    std::uint8_t voltageCode;
    std::uint8_t currentCode;
};

// The byte protocol with the power supply over one bridge. Every call blocks the caller.
class SupplyLink {
  public:
    static constexpr const char* kDescription = "Power Supply";
    static constexpr const char* kNotConnected = "PC není spojené se zdrojem!!!";
    static constexpr int kBaudRate = 9600;
    static constexpr std::chrono::milliseconds kTimeout{100};
    static constexpr std::chrono::milliseconds kWait{100};
    static constexpr std::uint8_t kStartupFirst = 0xF1;  // one above the largest voltage code
    static constexpr std::uint8_t kStartupSecond = 0x00;

    // The link's waits sleep through `sleep`; `now` measures what is left of the start-up wait.
    explicit SupplyLink(std::unique_ptr<Bridge> bridge, SleepFunction sleep = sleepThread,
                        ClockFunction now = std::chrono::steady_clock::now);
    ~SupplyLink();
    SupplyLink(const SupplyLink&) = delete;
    SupplyLink& operator=(const SupplyLink&) = delete;

    // Opens the bridge, sets speed and time-outs and runs the start-up exchange.
    // `whileWaiting` runs on the caller's thread inside the wait before the exchange, which then
    // sleeps only what is left of it. Throws SupplyError when no supply can be opened.
    void OpenSupply(const std::function<void()>& whileWaiting = {});
    // Closes the bridge; a link that is not open is left alone.
    void CloseSupply();
    // Sends both codes; true only when the supply echoed each of them.
    bool SendSetting(std::uint8_t voltageCode, std::uint8_t currentCode);
    // The modem-status value, or nothing when the bridge did not answer.
    std::optional<std::uint16_t> ReadLineStatus();
    // The two values the supply has waiting, or nothing when fewer than two bytes came.
    std::optional<ActualValues> ReadActualValues();

    bool isOpen() const { return open_; }

  private:
    void waitBeforeStartup(const std::function<void()>& whileWaiting);

    std::unique_ptr<Bridge> bridge_;
    SleepFunction sleep_;
    ClockFunction now_;
    bool open_ = false;
};

}  // namespace zdroj
