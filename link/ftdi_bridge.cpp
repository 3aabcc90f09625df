#include "link/ftdi_bridge.h"

#include <ftdi.h>

#include <algorithm>
#include <array>

namespace zdroj {

namespace {
// The chip holds back received bytes up to this many milliseconds; 16 (its default) would delay
// every echo.
constexpr unsigned char kLatencyMs = 1;
}  // namespace

FtdiBridge::FtdiBridge() : context_(ftdi_new()) {}

FtdiBridge::~FtdiBridge() {
    close();
    if (context_) ftdi_free(context_);
}

bool FtdiBridge::openByDescription(const std::string& description) {
    if (!context_ || open_) return false;
    ftdi_device_list* devices = nullptr;
    // 0, 0 lists the vendor and product ids FTDI's chips come with.
    if (ftdi_usb_find_all(context_, &devices, 0, 0) < 0) return false;
    for (ftdi_device_list* entry = devices; entry && !open_; entry = entry->next) {
        std::array<char, 128> product{};
        // Ask for the description alone: a device without a serial number string fails otherwise.
        if (ftdi_usb_get_strings2(context_, entry->dev, nullptr, 0, product.data(),
                                  static_cast<int>(product.size()), nullptr, 0) < 0)
            continue;
        if (description != product.data()) continue;
        if (ftdi_usb_open_dev(context_, entry->dev) < 0) continue;
        open_ = true;
    }
    ftdi_list_free(&devices);
    if (open_) ftdi_set_latency_timer(context_, kLatencyMs);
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
    return open_ && ftdi_write_data(context_, &byte, 1) == 1;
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
        if (count != 0) break;
    }
    context_->usb_read_timeout = static_cast<int>(readTimeout_.count());
    return received;
}

std::optional<std::uint16_t> FtdiBridge::modemStatus() {
    unsigned short status = 0;
    if (!open_ || ftdi_poll_modem_status(context_, &status) < 0) return std::nullopt;
    return status;
}

void FtdiBridge::close() {
    if (!open_) return;
    open_ = false;
    ftdi_usb_close(context_);
}

}  // namespace zdroj
