#include "link/diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace zdroj {

namespace {

// Where udev's rule and the README's troubleshooting list are, for the one cause a user can fix
// without knowing the device.
constexpr const char* kPermissionHint =
    "přístup k němu dává uživateli u počítače pravidlo udev 70-zdroj-power-supply.rules "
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
    std::snprintf(ids, sizeof ids, "zařízení FTDI %04x:%04x na sběrnici %03d, číslo %03d",
                  device.vendorId, device.productId, device.bus, device.address);
    std::string line = ids;
    if (device.product) {
        line += ", produkt \"" + *device.product + "\"";
    } else {
        line += ", popis produktu nečitelný (";
        line += device.access == DeviceAccess::NoPermission ? "bez oprávnění" : device.detail;
        line += ")";
    }
    line += ": ";
    const std::string detail = device.detail.empty() ? "" : " (" + device.detail + ")";
    switch (device.access) {
        case DeviceAccess::Opened:
            return line + "použito";
        case DeviceAccess::NoPermission:
            return line + "nepoužito, chybí oprávnění k " + deviceNode(device) + "; " +
                   kPermissionHint;
        case DeviceAccess::InUse:
            return line + "nepoužito, používá ho jiný program" + detail;
        case DeviceAccess::Failed:
            return line + "nepoužito, nedá se otevřít" + detail;
        case DeviceAccess::NotChosen:
            return line + "nepoužito, jiný zdroj (" +
                   (device.serial ? "sériové číslo \"" + *device.serial + "\")"
                                  : "bez sériového čísla)");
        case DeviceAccess::Available:
            return line + "lze použít";
        case DeviceAccess::NotTried:
            break;
    }
    if (!device.product) return line + "nepoužito, popis produktu se nedal přečíst";
    return line + "nepoužito, popis produktu není \"" + description + "\"";
}

}  // namespace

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
    if (!suppliesThere) return OpenFailure::OtherProduct;
    return serial ? OpenFailure::SerialNotFound : OpenFailure::Failed;
}

std::vector<std::string> openDiagnostics(const std::vector<FoundDevice>& found,
                                         const std::string& description) {
    if (found.empty()) {
        return {
            "žádný zdroj se nepodařilo otevřít: není připojené žádné zařízení FTDI (0403:6001, "
            "6010, 6011, 6014 ani 6015)"};
    }
    std::vector<std::string> lines{"žádný zdroj s USB produktem \"" + description +
                                   "\" se nepodařilo otevřít:"};
    for (const FoundDevice& device : found) lines.push_back(deviceLine(device, description));
    return lines;
}

std::string lossDiagnostic(SupplyLoss loss) {
    switch (loss) {
        case SupplyLoss::DeviceGone:
            return "spojení se zdrojem se ztratilo: jeho USB převodník zmizel (vytažený kabel nebo "
                   "vypnutý zdroj)";
        case SupplyLoss::StatusSilent:
            return "spojení se zdrojem se ztratilo: jeho USB převodník 1 s neodpověděl na dotaz na "
                   "stav";
        case SupplyLoss::None:
            break;
    }
    return "zdroj je připojený";
}

}  // namespace zdroj
