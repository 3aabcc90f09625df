#include "link/diagnostics.h"

#include <algorithm>

namespace zdroj {

namespace {

bool mayBeTheSupply(const FoundDevice& device, const std::string& description) {
    return !device.product || *device.product == description;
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

}  // namespace zdroj
