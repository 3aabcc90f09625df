#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The supply as a SCPI session sees it: what it last told, and one setting exchange.
namespace zdroj::scpi {

struct Codes {  // codes as in link/protocol.h
    int voltage;
    int current;
};

enum class SettingResult {
    Confirmed,
    Failed,  // a wrong or missing echo
    Lost,    // the supply is gone
};

class Instrument {
  public:
    virtual ~Instrument() = default;
    // The last confirmed setting or reported values, as the window's readouts show them.
    virtual std::optional<Codes> readouts() const = 0;
    // The voltage code the supply last reported as its actual output.
    virtual std::optional<int> reportedVoltage() const = 0;
    // The fuse at the last poll.
    virtual bool fuseTripped() const = 0;
    // The USB serial number, "" when the bridge has none.
    virtual std::string serialNumber() const = 0;
    // One exchange with the supply; blocks until it is done.
    virtual SettingResult applySetting(std::uint8_t voltageCode, std::uint8_t currentCode) = 0;
};

}  // namespace zdroj::scpi
