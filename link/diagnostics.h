#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zdroj {

// What came of trying to open one device's USB node, or of a survey's look at it.
enum class DeviceAccess {
    NotTried,      // its product string is not the supply's, or could not be read for another cause
    Opened,        // it is the supply and the link has it
    NoPermission,  // the node is not open to this user
    InUse,         // another program holds it
    Failed,        // any other failure; `detail` says which
    NotChosen,     // another supply: not the one taken, or not the serial asked for; left alone
    Available,     // a survey's supply that nothing seen stands in the way of opening
};

// One FTDI device that opening the supply, or a survey, looked at.
struct FoundDevice {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int bus = 0;
    int address = 0;
    std::optional<std::string> product;  // its USB product string; nothing when unreadable
    // Its USB serial string; nothing when it has none or it could not be read.
    std::optional<std::string> serial;
    DeviceAccess access = DeviceAccess::NotTried;
    std::string detail;  // the USB library's words for what failed, if anything did
};

// A device's ids and its place on the bus, formatted once for every line that names it.
struct DevicePlace {
    std::string ids;     // vendor:product in hexadecimal, "0403:6001"
    std::string bus;     // three digits, "001"
    std::string number;  // the device's number on its bus, three digits, "007"
};
DevicePlace placeOf(const FoundDevice& device);

// Why no supply could be opened, as a program acts on it (exit codes, the user's next step).
enum class OpenFailure {
    NoFtdiDevice,    // no FTDI device is attached at all
    OtherProduct,    // FTDI devices, none with the supply's product string
    NoPermission,    // a device that may be the supply, whose node this user may not open
    InUse,           // the supply, held by another program
    Failed,          // the supply, which could not be opened for another cause
    SerialNotFound,  // supplies, none with the serial string asked for
    DriverMissing,   // the bridge's driver is not installed, so no device could be looked for
};

// Why the link stopped talking to a supply that was open.
enum class SupplyLoss {
    None,
    DeviceGone,    // the bridge reported its USB device gone
    StatusSilent,  // the status polls failed for a second in a row
};

// Whether a supply asked for by its serial is simply not attached: no supply carries it, or no
// supply is there at all, rather than one that carries it and cannot be had.
bool serialAbsent(OpenFailure reason);

// The most telling cause among the devices found: a supply held elsewhere over one this user
// may not open, over one that failed otherwise, over devices with another product string.
// With a serial asked for, only the devices that may carry it count, and supplies that all
// carry another (or none) are SerialNotFound; with no supply there, the serial is not the cause.
OpenFailure openFailureReason(const std::vector<FoundDevice>& found, const std::string& description,
                              const std::optional<std::string>& serial = std::nullopt);

}  // namespace zdroj
