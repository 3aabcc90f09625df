/*
 * Reduces the devices an open attempt looked at to one cause of failure, and formats a device's
 * ids and place as text. The list is filtered by product and serial, then access states are tested
 * in a fixed order; serialAbsent sorts the resulting cause. Nothing here keeps state.
 */
#include "link/diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace zdroj {

namespace {

// An unreadable product string counts as a possible supply, so a device listed as in use without
// strings is still reported.
bool mayBeTheSupply(const FoundDevice& device, const std::string& description) {
    return !device.product || *device.product == description;
}

}  // namespace

DevicePlace placeOf(const FoundDevice& device) {
    // Four hex digits, a colon, four more and the terminating zero fill exactly ten bytes.
    char ids[10], bus[8], number[8];
    std::snprintf(ids, sizeof ids, "%04x:%04x", device.vendorId, device.productId);
    std::snprintf(bus, sizeof bus, "%03d", device.bus);
    std::snprintf(number, sizeof number, "%03d", device.address);
    return {ids, bus, number};
}

OpenFailure openFailureReason(const std::vector<FoundDevice>& found, const std::string& description,
                              const std::optional<std::string>& serial) {
    if (found.empty()) return OpenFailure::NoFtdiDevice;
    // A device whose strings could not be read may carry the serial asked for; where its product
    // string was read, its serial string would have been too.
    const auto mayBeWanted = [&](const FoundDevice& device) {
        const bool mayCarrySerial =
            !serial || device.serial == serial || (!device.serial && !device.product);
        return mayBeTheSupply(device, description) && mayCarrySerial;
    };
    const auto any = [&](DeviceAccess access) {
        return std::any_of(found.begin(), found.end(), [&](const FoundDevice& device) {
            return device.access == access && mayBeWanted(device);
        });
    };
    if (any(DeviceAccess::InUse)) return OpenFailure::InUse;
    if (any(DeviceAccess::NoPermission)) return OpenFailure::NoPermission;
    if (std::any_of(found.begin(), found.end(), mayBeWanted)) return OpenFailure::Failed;
    const bool suppliesThere =
        std::any_of(found.begin(), found.end(),
                    [&](const FoundDevice& device) { return device.product == description; });
    // A lone supply with serial A, when B was asked for, passes this test and gives
    // SerialNotFound.
    if (!suppliesThere) return OpenFailure::OtherProduct;
    return serial ? OpenFailure::SerialNotFound : OpenFailure::Failed;
}

// DriverMissing gives false: no device could be looked for, so absence is not shown.
bool serialAbsent(OpenFailure reason) {
    return reason == OpenFailure::SerialNotFound || reason == OpenFailure::NoFtdiDevice ||
           reason == OpenFailure::OtherProduct;
}

}  // namespace zdroj
