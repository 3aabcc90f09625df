#include "link/ftdi_bridge.h"

#include "link/protocol.h"
#include "link/usb_bridge.h"

#include <fcntl.h>
#include <ftdi.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace zdroj {

namespace {

// The chip holds back received bytes up to this many milliseconds; 16 (its default) would delay
// every echo.
constexpr unsigned char kLatencyMs = 1;

// Without access to the device node libusb cannot read the strings; sysfs, readable by everyone,
// still has them, so the user learns whether it is the supply that is closed to them, and which.
std::optional<std::string> stringFromSysfs(libusb_device* device, const char* attribute) {
    std::array<std::uint8_t, 8> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    if (depth <= 0) return std::nullopt;
    std::string name = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < depth; ++i) name += (i ? "." : "") + std::to_string(ports[i]);
    std::ifstream file("/sys/bus/usb/devices/" + name + "/" + attribute);
    std::string text;
    if (!std::getline(file, text)) return std::nullopt;
    return text;
}

// The string descriptor at `index` (0: the device has none), or the USB library's words for why
// it could not be read.
std::optional<std::string> readString(libusb_device_handle* handle, std::uint8_t index,
                                      std::string& error) {
    if (index == 0) return std::string();
    std::array<unsigned char, 128> text{};
    const int length = libusb_get_string_descriptor_ascii(handle, index, text.data(), text.size());
    if (length < 0) {
        error = libusb_error_name(length);
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(text.data()), length);
}

// The device's ids, place, product and serial strings, or why the product could not be read.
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
        seen.product = stringFromSysfs(device, "product");
        seen.serial = stringFromSysfs(device, "serial");
        return seen;
    }
    if (opened < 0) {
        seen.access = DeviceAccess::Failed;
        seen.detail = libusb_error_name(opened);
        return seen;
    }
    // Each string asked for alone: a device without a serial string fails otherwise.
    seen.product = readString(handle, descriptor.iProduct, seen.detail);
    std::string serialError;  // the product's error is the one that tells
    if (descriptor.iSerialNumber != 0)
        seen.serial = readString(handle, descriptor.iSerialNumber, serialError);
    libusb_close(handle);
    return seen;
}

// Whether a process (this one too) has claimed the interface through usbfs: the kernel then
// names "usbfs" as the interface's driver, which it tells without a claim of our own
// (libusb_kernel_driver_active answers 0 for it). When the node cannot be asked, nothing is known
// to stand in the way.
bool claimedThroughUsbfs(const FoundDevice& device, int interface) {
    const int descriptor = ::open(deviceNode(device)->c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return false;
    usbdevfs_getdriver driver{};
    driver.interface = static_cast<unsigned int>(interface);
    const bool claimed = ::ioctl(descriptor, USBDEVFS_GETDRIVER, &driver) == 0 &&
                         std::strncmp(driver.driver, "usbfs", sizeof driver.driver) == 0;
    ::close(descriptor);
    return claimed;
}

// The USB devices whose ids may be the supply's bridge, in the bus's order, each held by a
// reference while listed.
class BridgeList {
  public:
    explicit BridgeList(libusb_context* usb) {
        libusb_device** all = nullptr;
        const ssize_t count = libusb_get_device_list(usb, &all);
        if (count < 0) return;
        listed_ = true;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(all[i], &descriptor) == 0 &&
                protocol::isSupplyBridge(descriptor.idVendor, descriptor.idProduct))
                devices_.push_back(libusb_ref_device(all[i]));
        }
        libusb_free_device_list(all, 1);
    }
    ~BridgeList() {
        for (libusb_device* device : devices_) libusb_unref_device(device);
    }
    BridgeList(const BridgeList&) = delete;
    BridgeList& operator=(const BridgeList&) = delete;

    // False when the bus could not be listed at all.
    bool listed() const { return listed_; }
    const std::vector<libusb_device*>& devices() const { return devices_; }

  private:
    bool listed_ = false;
    std::vector<libusb_device*> devices_;
};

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

bool FtdiBridge::openByDescription(const std::string& description,
                                   const std::optional<std::string>& serial) {
    devicesFound_.clear();
    if (!context_ || open_) return false;
    const BridgeList bridges(context_->usb_ctx);
    if (!bridges.listed()) return false;
    // Past the one taken, the others are only looked at, so that the user can be told of them.
    for (libusb_device* device : bridges.devices()) {
        FoundDevice seen = lookAt(device);
        if (seen.access == DeviceAccess::NotTried && seen.product == description) {
            if (open_ || (serial && seen.serial != serial)) {
                seen.access = DeviceAccess::NotChosen;
            } else {
                const int result = ftdi_usb_open_dev(context_, device);
                seen.access = accessFromOpen(result);
                if (result != 0) seen.detail = ftdi_get_error_string(context_);
                open_ = result == 0;
            }
        }
        devicesFound_.push_back(seen);
    }
    if (open_) ftdi_set_latency_timer(context_, kLatencyMs);
    gone_ = false;
    return open_;
}

std::vector<FoundDevice> FtdiBridge::survey(const std::string& description) {
    std::vector<FoundDevice> found;
    if (!context_) return found;
    const BridgeList bridges(context_->usb_ctx);
    for (libusb_device* device : bridges.devices()) {
        FoundDevice seen = lookAt(device);
        if (seen.access == DeviceAccess::NotTried && seen.product == description) {
            seen.access = claimedThroughUsbfs(seen, context_->interface) ? DeviceAccess::InUse
                                                                         : DeviceAccess::Available;
        }
        found.push_back(seen);
    }
    return found;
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

std::unique_ptr<Bridge> makeUsbBridge() { return std::make_unique<FtdiBridge>(); }

std::optional<std::string> deviceNode(const FoundDevice& device) {
    const DevicePlace place = placeOf(device);
    return "/dev/bus/usb/" + place.bus + "/" + place.number;
}

}  // namespace zdroj
