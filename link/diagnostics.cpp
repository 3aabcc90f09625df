#include "link/diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace zdroj {

namespace {

// Where udev's rule and the README's troubleshooting list are, for the one cause a user can fix
// without knowing the device.
constexpr const char* kPermissionHint =
    "the udev rule 70-zdroj-power-supply.rules gives it to the user at the computer "
    "(README, \"PC není spojené se zdrojem!!!\")";

bool mayBeTheSupply(const FoundDevice& device, const std::string& description) {
    return !device.product || *device.product == description;
}

std::string deviceNode(const FoundDevice& device) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", device.bus, device.address);
    return node;
}

std::string deviceLine(const FoundDevice& device, const std::string& description) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "FTDI device %04x:%04x on bus %03d device %03d", device.vendorId,
                  device.productId, device.bus, device.address);
    std::string line = ids;
    if (device.product) {
        line += ", product \"" + *device.product + "\"";
    } else {
        line += ", product string unreadable (";
        line += device.access == DeviceAccess::NoPermission ? "no permission" : device.detail;
        line += ")";
    }
    line += ": ";
    const std::string detail = device.detail.empty() ? "" : " (" + device.detail + ")";
    switch (device.access) {
        case DeviceAccess::Opened:
            return line + "taken";
        case DeviceAccess::NoPermission:
            return line + "not taken, no permission on " + deviceNode(device) + "; " +
                   kPermissionHint;
        case DeviceAccess::InUse:
            return line + "not taken, in use by another program" + detail;
        case DeviceAccess::Failed:
            return line + "not taken, it could not be opened" + detail;
        case DeviceAccess::NotTried:
            break;
    }
    if (!device.product) return line + "not taken, its product string could not be read";
    return line + "not taken, its product string is not \"" + description + "\"";
}

}  // namespace

OpenFailure openFailureReason(const std::vector<FoundDevice>& found,
                              const std::string& description) {
    if (found.empty()) return OpenFailure::NoFtdiDevice;
    const auto any = [&](DeviceAccess access) {
        return std::any_of(found.begin(), found.end(), [&](const FoundDevice& device) {
            return device.access == access && mayBeTheSupply(device, description);
        });
    };
    if (any(DeviceAccess::InUse)) return OpenFailure::InUse;
    if (any(DeviceAccess::NoPermission)) return OpenFailure::NoPermission;
    const bool anotherProductEach =
        std::all_of(found.begin(), found.end(), [&](const FoundDevice& device) {
            return device.product && *device.product != description;
        });
    return anotherProductEach ? OpenFailure::OtherProduct : OpenFailure::Failed;
}

std::vector<std::string> openDiagnostics(const std::vector<FoundDevice>& found,
                                         const std::string& description) {
    if (found.empty()) {
        return {
            "no supply could be opened: no FTDI device is attached (ids 0403:6001, 6010, "
            "6011, 6014 or 6015)"};
    }
    std::vector<std::string> lines{"no supply could be opened with the USB product \"" +
                                   description + "\":"};
    for (const FoundDevice& device : found) lines.push_back(deviceLine(device, description));
    return lines;
}

std::string lossDiagnostic(SupplyLoss loss) {
    switch (loss) {
        case SupplyLoss::DeviceGone:
            return "the supply is lost: its USB bridge is gone (cable pulled or supply off)";
        case SupplyLoss::StatusSilent:
            return "the supply is lost: its USB bridge has not answered a status poll for 1 s";
        case SupplyLoss::None:
            break;
    }
    return "the supply is there";
}

}  // namespace zdroj
