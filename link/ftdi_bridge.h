#pragma once

#include <chrono>

#include "link/bridge.h"

struct ftdi_context;

namespace zdroj {

// The supply's FTDI USB-to-serial bridge, reached through libftdi1 (libusb underneath). Opening
// detaches the kernel's serial driver from the device for as long as the bridge is open.
class FtdiBridge : public Bridge {
  public:
    FtdiBridge();
    ~FtdiBridge() override;
    FtdiBridge(const FtdiBridge&) = delete;
    FtdiBridge& operator=(const FtdiBridge&) = delete;

    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override;
    bool setBaudRate(int baud) override;
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override;
    bool writeByte(std::uint8_t byte) override;
    std::optional<std::uint8_t> readByte() override;
    std::optional<std::uint16_t> modemStatus() override;
    bool discardReceived() override;
    bool deviceGone() const override { return gone_; }
    void close() override;
    std::vector<FoundDevice> devicesFound() const override { return devicesFound_; }
    // Reads each FTDI device's strings and asks the kernel whether the interface an open would
    // claim is claimed already; a supply this bridge holds is told as in use too.
    std::vector<FoundDevice> survey(const std::string& description) override;

  private:
    // After a failed call: asks the USB device whether it is still there.
    void checkDeviceGone();

    ftdi_context* context_ = nullptr;
    bool open_ = false;
    bool gone_ = false;
    std::vector<FoundDevice> devicesFound_;
    std::chrono::milliseconds readTimeout_{100};
};

}  // namespace zdroj
