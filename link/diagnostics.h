#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zdroj {

// What came of trying to open one device's USB node.
enum class DeviceAccess {
    NotTried,      // its product string is not the supply's, or could not be read for another cause
    Opened,        // it is the supply and the link has it
    NoPermission,  // the node is not open to this user
    InUse,         // another program holds it
    Failed,        // any other failure; `detail` says which
};

// One FTDI device that opening the supply looked at.
struct FoundDevice {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int bus = 0;
    int address = 0;
    std::optional<std::string> product;  // its USB product string; nothing when unreadable
    DeviceAccess access = DeviceAccess::NotTried;
    std::string detail;  // the USB library's words for what failed, if anything did
};

// Why no supply could be opened, as a program acts on it (exit codes, the user's next step).
enum class OpenFailure {
    NoFtdiDevice,  // no FTDI device is attached at all
    OtherProduct,  // FTDI devices, none with the supply's product string
    NoPermission,  // a device that may be the supply, whose node this user may not open
    InUse,         // the supply, held by another program
    Failed,        // the supply, which could not be opened for another cause
};

// Why the link stopped talking to a supply that was open.
enum class SupplyLoss {
    None,
    DeviceGone,    // the bridge reported its USB device gone
    StatusSilent,  // the status polls failed for a second in a row
};

// The most telling cause among the devices found: a supply held elsewhere over one this user
// may not open, over one that failed otherwise, over devices with another product string.
OpenFailure openFailureReason(const std::vector<FoundDevice>& found,
                              const std::string& description);

}  // namespace zdroj
