#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zdroj {

// The calls the supply link makes on a USB-to-serial bridge. Implemented by the real FTDI bridge,
// the simulated supply and the test doubles.
class Bridge {
  public:
    virtual ~Bridge() = default;

    // True when a bridge with this USB product description was found and opened.
    virtual bool openByDescription(const std::string& description) = 0;
    virtual bool setBaudRate(int baud) = 0;
    virtual bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) = 0;
    virtual bool writeByte(std::uint8_t byte) = 0;
    // The next received byte, or nothing once the read time-out has passed.
    virtual std::optional<std::uint8_t> readByte() = 0;
    // The modem-status value (lines in the low byte), or nothing when the bridge did not answer.
    virtual std::optional<std::uint16_t> modemStatus() = 0;
    virtual void close() = 0;
};

}  // namespace zdroj
