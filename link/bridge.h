#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/diagnostics.h"

namespace zdroj {

// The calls the supply link makes on a USB-to-serial bridge. Implemented by the FTDI bridges
// (libftdi1 on Linux, the maker's D2XX driver on Windows), the simulated supply and the test
// doubles.
class Bridge {
  public:
    virtual ~Bridge() = default;

    // True when a bridge with this USB product description was found and opened: with a serial,
    // only the one whose USB serial string is exactly that; without, the first.
    virtual bool openByDescription(const std::string& description,
                                   const std::optional<std::string>& serial) = 0;
    virtual bool setBaudRate(int baud) = 0;
    virtual bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) = 0;
    virtual bool writeByte(std::uint8_t byte) = 0;
    // The next received byte, or nothing once the read time-out has passed.
    virtual std::optional<std::uint8_t> readByte() = 0;
    // The modem-status value (lines in the low byte), or nothing when the bridge did not answer.
    virtual std::optional<std::uint16_t> modemStatus() = 0;
    // Drops every byte received and not yet read, in the chip and on the way, so that the next
    // read gets only what arrives from now on. False when the bridge did not confirm it.
    virtual bool discardReceived() = 0;
    // True once a call has found the USB device gone (unplugged, switched off); it stays so.
    virtual bool deviceGone() const = 0;
    // True when the last open or survey found the bridge's driver not installed, so that no
    // device could even be looked for. Only a bridge that loads a driver can lack it.
    virtual bool driverMissing() const { return false; }
    virtual void close() = 0;

    // The devices the last openByDescription looked at and what came of each, the supplies it did
    // not take among them; for a bridge that is not a USB device, nothing.
    virtual std::vector<FoundDevice> devicesFound() const { return {}; }
    // Every device such a bridge could be, with whether it could be opened as a supply with this
    // description or why not; it claims nothing and sends nothing, so it may run beside the
    // program holding a supply. For a bridge that is not a USB device, nothing.
    virtual std::vector<FoundDevice> survey(const std::string& /*description*/) { return {}; }
};

}  // namespace zdroj
