#include "link/ftdi_bridge.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace zdroj {

namespace {

// The chip holds back received bytes up to this many milliseconds; 16 (its default) would delay
// every echo.
constexpr unsigned char kLatencyMs = 1;

// Without access to the device node libusb cannot read the product string; sysfs, readable by
// everyone, still has it, so the user learns whether it is the supply that is closed to them.
std::optional<std::string> productFromSysfs(libusb_device* device) {
    std::array<std::uint8_t, 8> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    if (depth <= 0) return std::nullopt;
    std::string name = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < depth; ++i) name += (i ? "." : "") + std::to_string(ports[i]);
    std::ifstream file("/sys/bus/usb/devices/" + name + "/product");
    std::string product;
    if (!std::getline(file, product)) return std::nullopt;
    return product;
}

// The device's ids, place and product string, or why the string could not be read.
FoundDevice lookAt(libusb_device* device) {
    FoundDevice seen;
    seen.bus = libusb_get_bus_number(device);
    seen.address = libusb_get_device_address(device);
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) < 0) {
        seen.access = DeviceAccess::Failed;
        seen.detail = "no device descriptor";
        return seen;
    }
    seen.vendorId = descriptor.idVendor;
    seen.productId = descriptor.idProduct;
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened == LIBUSB_ERROR_ACCESS) {
        seen.access = DeviceAccess::NoPermission;
        seen.product = productFromSysfs(device);
        return seen;
    }
    if (opened < 0) {
        seen.access = DeviceAccess::Failed;
        seen.detail = libusb_error_name(opened);
        return seen;
    }
    // Ask for the product string alone: a device without a serial number string fails otherwise.
    std::array<unsigned char, 128> text{};
    const int length = descriptor.iProduct == 0
                           ? 0
                           : libusb_get_string_descriptor_ascii(handle, descriptor.iProduct,
                                                                text.data(), text.size());
    if (length < 0)
        seen.detail = libusb_error_name(length);
    else
        seen.product = std::string(reinterpret_cast<const char*>(text.data()), length);
    libusb_close(handle);
    return seen;
}

// ftdi_usb_open_dev's own codes: -5 and -3 are the claim and the configuration refused, as when
// another program holds the interface; -8 a kernel driver this user may not detach.
DeviceAccess accessFromOpen(int result) {
    switch (result) {
        case 0:
            return DeviceAccess::Opened;
        case -3:
        case -5:
            return DeviceAccess::InUse;
        case -8:
            return DeviceAccess::NoPermission;
        default:
            return DeviceAccess::Failed;
    }
}

}  // namespace

FtdiBridge::FtdiBridge() : context_(ftdi_new()) {}

FtdiBridge::~FtdiBridge() {
    close();
    if (context_) ftdi_free(context_);
}

bool FtdiBridge::openByDescription(const std::string& description) {
    devicesFound_.clear();
    if (!context_ || open_) return false;
    ftdi_device_list* devices = nullptr;
    // 0, 0 lists the vendor and product ids FTDI's chips come with.
    if (ftdi_usb_find_all(context_, &devices, 0, 0) < 0) return false;
    for (ftdi_device_list* entry = devices; entry && !open_; entry = entry->next) {
        FoundDevice seen = lookAt(entry->dev);
        if (seen.access == DeviceAccess::NotTried && seen.product == description) {
            const int result = ftdi_usb_open_dev(context_, entry->dev);
            seen.access = accessFromOpen(result);
            if (result != 0) seen.detail = ftdi_get_error_string(context_);
            open_ = result == 0;
        }
        devicesFound_.push_back(seen);
    }
    ftdi_list_free(&devices);
    if (open_) ftdi_set_latency_timer(context_, kLatencyMs);
    gone_ = false;
    return open_;
}

bool FtdiBridge::setBaudRate(int baud) { return open_ && ftdi_set_baudrate(context_, baud) == 0; }

bool FtdiBridge::setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    if (!context_) return false;
    readTimeout_ = read;
    context_->usb_read_timeout = static_cast<int>(read.count());
    context_->usb_write_timeout = static_cast<int>(write.count());
    return open_;
}

bool FtdiBridge::writeByte(std::uint8_t byte) {
    if (!open_) return false;
    const bool written = ftdi_write_data(context_, &byte, 1) == 1;
    if (!written) checkDeviceGone();
    return written;
}

std::optional<std::uint8_t> FtdiBridge::readByte() {
    if (!open_) return std::nullopt;
    // libftdi returns at once when the chip has nothing yet; the byte may still come within the
    // time-out, so keep asking until then. Each ask waits for the chip's next status packet.
    // No single ask may outlast the time left, or the read would overrun its time-out.
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + readTimeout_;
    std::optional<std::uint8_t> received;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - now);
        context_->usb_read_timeout = static_cast<int>(std::max<milliseconds::rep>(1, left.count()));
        std::uint8_t byte = 0;
        const int count = ftdi_read_data(context_, &byte, 1);
        if (count == 1) received = byte;
        // libftdi passes libusb's own error on from a bulk read.
        if (count == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
        if (count != 0) break;
    }
    context_->usb_read_timeout = static_cast<int>(readTimeout_.count());
    return received;
}

std::optional<std::uint16_t> FtdiBridge::modemStatus() {
    unsigned short status = 0;
    if (!open_) return std::nullopt;
    if (ftdi_poll_modem_status(context_, &status) < 0) {
        checkDeviceGone();
        return std::nullopt;
    }
    return status;
}

bool FtdiBridge::discardReceived() {
    if (!open_) return false;
    // The chip's receive buffer and libftdi's copy of what it already fetched.
    const bool discarded = ftdi_tciflush(context_) == 0;
    if (!discarded) checkDeviceGone();
    return discarded;
}

void FtdiBridge::checkDeviceGone() {
    // libftdi reports a failed write, poll or purge as -1 whatever the cause; a standard
    // GET_STATUS request on the same handle gets libusb's own answer.
    if (gone_ || !context_->usb_dev) return;
    std::array<unsigned char, 2> deviceStatus{};
    constexpr auto kDeviceToHost = static_cast<std::uint8_t>(LIBUSB_ENDPOINT_IN) |
                                   static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_STANDARD) |
                                   static_cast<std::uint8_t>(LIBUSB_RECIPIENT_DEVICE);
    const int result = libusb_control_transfer(
        context_->usb_dev, kDeviceToHost, LIBUSB_REQUEST_GET_STATUS, 0, 0, deviceStatus.data(),
        deviceStatus.size(), static_cast<unsigned int>(context_->usb_write_timeout));
    gone_ = result == LIBUSB_ERROR_NO_DEVICE;
}

void FtdiBridge::close() {
    if (!open_) return;
    open_ = false;
    ftdi_usb_close(context_);
}

}  // namespace zdroj
