#include "link/d2xx_bridge.h"

#include "link/protocol.h"
#include "link/usb_bridge.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace zdroj {

using namespace d2xx;

// The loaded driver and the calls taken from it by name.
struct D2xxBridge::Driver {
    HMODULE library = nullptr;
    OpenEx openEx = nullptr;
    Close close = nullptr;
    SetBaudRate setBaudRate = nullptr;
    SetTimeouts setTimeouts = nullptr;
    SetLatencyTimer setLatencyTimer = nullptr;
    Write write = nullptr;
    Read read = nullptr;
    GetModemStatus getModemStatus = nullptr;
    Purge purge = nullptr;
    CreateDeviceInfoList createDeviceInfoList = nullptr;
    GetDeviceInfoDetail getDeviceInfoDetail = nullptr;

    ~Driver() {
        if (library) FreeLibrary(library);
    }

    template <typename Function>
    bool take(Function& function, const char* name) {
        // Through void*: a FARPROC is no function type of ours.
        function =
            reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
        return function != nullptr;
    }

    // False when the DLL is not there or lacks a call: either way not a driver to use. Only the
    // program's folder and the system's are searched: one in the working folder or on PATH may
    // be anybody's (DLL planting). Where the flags are refused (a system without them) the
    // driver stays missing rather than be looked for by its bare name.
    bool load() {
        library =
            LoadLibraryExW(kLibraryName, nullptr,
                           LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library) return false;
        return take(openEx, "FT_OpenEx") && take(close, "FT_Close") &&
               take(setBaudRate, "FT_SetBaudRate") && take(setTimeouts, "FT_SetTimeouts") &&
               take(setLatencyTimer, "FT_SetLatencyTimer") && take(write, "FT_Write") &&
               take(read, "FT_Read") && take(getModemStatus, "FT_GetModemStatus") &&
               take(purge, "FT_Purge") && take(createDeviceInfoList, "FT_CreateDeviceInfoList") &&
               take(getDeviceInfoDetail, "FT_GetDeviceInfoDetail");
    }
};

D2xxBridge::D2xxBridge() = default;

D2xxBridge::~D2xxBridge() { close(); }

bool D2xxBridge::loadDriver() {
    if (driver_) return true;
    auto driver = std::make_unique<Driver>();
    driverMissing_ = !driver->load();
    if (!driverMissing_) driver_ = std::move(driver);
    return !driverMissing_;
}

std::vector<FoundDevice> D2xxBridge::listDevices() {
    std::vector<FoundDevice> found;
    Word count = 0;
    if (driver_->createDeviceInfoList(&count) != kOk) return found;
    for (Word index = 0; index < count; ++index) {
        Word flags = 0, type = 0, id = 0, location = 0;
        std::array<char, kSerialLength> serial{};
        std::array<char, kDescriptionLength> description{};
        Handle handle = nullptr;
        if (driver_->getDeviceInfoDetail(index, &flags, &type, &id, &location, serial.data(),
                                         description.data(), &handle) != kOk)
            continue;
        // Whatever the driver wrote, the strings end inside their buffers.
        serial.back() = description.back() = '\0';
        FoundDevice seen;
        seen.vendorId = static_cast<std::uint16_t>(id >> 16);
        seen.productId = static_cast<std::uint16_t>(id & 0xFFFF);
        // The driver lists any chip it serves; the libftdi bridge looks at the same ids alone.
        if (!protocol::isSupplyBridge(seen.vendorId, seen.productId)) continue;
        seen.address = static_cast<int>(index);
        if (flags & kFlagOpened) {
            seen.access = DeviceAccess::InUse;
        } else {
            seen.product = std::string(description.data());
            if (serial[0] != '\0') seen.serial = std::string(serial.data());
        }
        found.push_back(seen);
    }
    return found;
}

bool D2xxBridge::openByDescription(const std::string& description,
                                   const std::optional<std::string>& serial) {
    devicesFound_.clear();
    if (handle_ || !loadDriver()) return false;
    devicesFound_ = listDevices();
    // The supply the driver will open: the first with the description, or the one with the
    // serial asked for; the other supplies are left alone.
    FoundDevice* chosen = nullptr;
    for (FoundDevice& seen : devicesFound_) {
        if (seen.access != DeviceAccess::NotTried || seen.product != description) continue;
        if (chosen || (serial && seen.serial != serial)) {
            seen.access = DeviceAccess::NotChosen;
        } else {
            chosen = &seen;
        }
    }
    // By serial the driver would open any product; only a listed supply is asked for.
    if (serial && !chosen) return false;
    std::string argument = serial ? *serial : description;
    Handle handle = nullptr;
    const Status status = driver_->openEx(
        argument.data(), serial ? kOpenBySerialNumber : kOpenByDescription, &handle);
    if (status == kOk && handle) {
        handle_ = handle;
        gone_ = false;
        // The chip holds back received bytes, and the modem lines with them, up to this long; its
        // default of 16 ms would delay every echo and every fuse seen. The driver takes no less
        // than 2 ms (libftdi's bridge sets 1). A chip that keeps its default still works, slower.
        succeeded(driver_->setLatencyTimer(handle_, kSmallestLatencyMs));
        if (chosen) chosen->access = DeviceAccess::Opened;
        return true;
    }
    if (chosen) {
        chosen->access = DeviceAccess::Failed;
        chosen->detail = std::string("FT_OpenEx: ") + statusName(status);
    }
    return false;
}

std::vector<FoundDevice> D2xxBridge::survey(const std::string& description) {
    if (!loadDriver()) return {};
    std::vector<FoundDevice> found = listDevices();
    for (FoundDevice& seen : found)
        if (seen.access == DeviceAccess::NotTried && seen.product == description)
            seen.access = DeviceAccess::Available;
    return found;
}

bool D2xxBridge::succeeded(Status status) {
    if (status == kDeviceNotFound || status == kIoError) gone_ = true;
    return status == kOk;
}

bool D2xxBridge::setBaudRate(int baud) {
    return handle_ && succeeded(driver_->setBaudRate(handle_, static_cast<Word>(baud)));
}

bool D2xxBridge::setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    return handle_ && succeeded(driver_->setTimeouts(handle_, static_cast<Word>(read.count()),
                                                     static_cast<Word>(write.count())));
}

bool D2xxBridge::writeByte(std::uint8_t byte) {
    if (!handle_) return false;
    Word written = 0;
    return succeeded(driver_->write(handle_, &byte, 1, &written)) && written == 1;
}

std::optional<std::uint8_t> D2xxBridge::readByte() {
    if (!handle_) return std::nullopt;
    std::uint8_t byte = 0;
    Word read = 0;
    if (!succeeded(driver_->read(handle_, &byte, 1, &read)) || read != 1) return std::nullopt;
    return byte;
}

std::optional<std::uint16_t> D2xxBridge::modemStatus() {
    if (!handle_) return std::nullopt;
    Word status = 0;
    if (!succeeded(driver_->getModemStatus(handle_, &status))) return std::nullopt;
    // The modem lines in the low byte, the line status above; nothing higher is defined.
    return static_cast<std::uint16_t>(status & 0xFFFF);
}

bool D2xxBridge::discardReceived() {
    return handle_ && succeeded(driver_->purge(handle_, kPurgeRx));
}

void D2xxBridge::close() {
    if (!handle_) return;
    driver_->close(handle_);
    handle_ = nullptr;
}

std::unique_ptr<Bridge> makeUsbBridge() { return std::make_unique<D2xxBridge>(); }

std::optional<std::string> deviceNode(const FoundDevice&) { return std::nullopt; }

}  // namespace zdroj
