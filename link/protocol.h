#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The supply's facts, written once: how it is found on USB, how its line runs, the bytes and
// modem lines of its protocol, how often it is polled and when it counts as lost, and the scales
// of its two codes. Everything that talks to the supply, or shows what it says, takes them here.
namespace zdroj::protocol {

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Blocks the calling thread: the link's waits and a simulated supply's reads.
void sleepThread(std::chrono::milliseconds duration);

// How the supply's bridge shows on USB: FTDI's vendor id, the product ids of FTDI's own chips
// (FT232R, FT2232, FT4232H, FT232H, FT-X), and the product string the supply's bridge carries.
// cmake/usb_ids.cmake reads these three from this file for the udev rule and the AppStream
// metadata: keep their names and this form (hexadecimal ids, one string).
inline constexpr std::uint16_t kVendorId = 0x0403;
inline constexpr std::array<std::uint16_t, 5> kProductIds = {0x6001, 0x6010, 0x6011, 0x6014,
                                                             0x6015};
inline constexpr const char* kDescription = "Power Supply";

// Whether a USB device with these ids may be the supply's bridge.
constexpr bool isSupplyBridge(std::uint16_t vendorId, std::uint16_t productId) {
    return vendorId == kVendorId &&
           std::find(kProductIds.begin(), kProductIds.end(), productId) != kProductIds.end();
}

inline constexpr int kBaudRate = 9600;
inline constexpr std::chrono::milliseconds kTimeout{100};  // each read and each write
// Before the start-up exchange, and after each setting byte before its echo is read.
inline constexpr std::chrono::milliseconds kWait{100};
inline constexpr std::uint8_t kStartupFirst = 0xF1;  // one above the largest voltage code
inline constexpr std::uint8_t kStartupSecond = 0x00;

// The modem-status lines that the supply drives; the other bits of the status carry nothing.
inline constexpr std::uint16_t kCtsFuseTripped = 0x10;
inline constexpr std::uint16_t kDsrValuesWaiting = 0x20;

// CTS: the supply's current fuse has tripped and its output is off.
constexpr bool fuseTripped(std::uint16_t status) { return (status & kCtsFuseTripped) != 0; }
// DSR: the supply has its two actual values waiting to be read.
constexpr bool valuesWaiting(std::uint16_t status) { return (status & kDsrValuesWaiting) != 0; }

// Ten polls a second, as the window's timer makes them.
inline constexpr std::chrono::milliseconds kPollInterval{100};
// Status polls failing for this long in a row mean the supply is gone.
inline constexpr std::chrono::milliseconds kLostAfter{1000};
// A lost supply that is waited for is looked for again this often.
inline constexpr std::chrono::milliseconds kLookAgainEvery{1000};

// A code is a whole number of decimal steps: the voltage in 0.1 V up to 24.0 V, the current fuse
// in 0.01 A up to 2.00 A. The supply reports codes up to 255 in the same steps.
struct Scale {
    int maximumCode;  // the largest code a user may set
    int decimals;     // digits after the separator in one step
};

inline constexpr Scale kVoltage{240, 1};
inline constexpr Scale kCurrent{200, 2};

enum class CodeError {
    None,
    NotANumber,  // anything but digits with at most one '.' or ',' between them
    NotAStep,    // a digit past the step that is not zero
    OutOfRange,  // above the largest code
};

struct CodeOrError {
    int code = 0;
    CodeError error = CodeError::None;
    bool ok() const { return error == CodeError::None; }
};

// Reads decimal text ("12.3" or "12,3") as a code, digit by digit, so that no binary rounding
// can make a step of a value that is not one. Zeros past the step are taken ("1.500"); a sign,
// an exponent or a space are not.
CodeOrError parseCode(std::string_view text, const Scale& scale);

// The decimal value of a code with exactly the step's digits after `separator`: voltage code 123
// as "12.3", 7 as "0.7"; current code 150 as "1.50", 255 as "2.55".
std::string codeText(int code, const Scale& scale, char separator = '.');

}  // namespace zdroj::protocol

namespace zdroj {

// The supply's two codes, alike for a setting sent and for the values it reports back.
struct Codes {
    std::uint8_t voltageCode;
    std::uint8_t currentCode;

    bool operator==(const Codes&) const = default;
};

}  // namespace zdroj
