#pragma once

#include <memory>

#include "link/bridge.h"
#include "link/d2xx_api.h"

namespace zdroj {

// The supply's FTDI USB-to-serial bridge on Windows, through the bridge maker's D2XX driver.
// FTD2XX.DLL is loaded when the bridge first opens or surveys, not linked: a PC without the
// driver still starts the program, which then says what is missing (driverMissing()).
//
// The driver lists no bus or device address; a device's `address` is its index in the driver's
// list, `bus` stays 0.
class D2xxBridge : public Bridge {
  public:
    D2xxBridge();
    ~D2xxBridge() override;
    D2xxBridge(const D2xxBridge&) = delete;
    D2xxBridge& operator=(const D2xxBridge&) = delete;

    // By description, as the driver opens it; with a serial, the listed supply that carries it,
    // by serial.
    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override;
    bool setBaudRate(int baud) override;
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override;
    bool writeByte(std::uint8_t byte) override;
    // The driver's read waits for the time-out itself.
    std::optional<std::uint8_t> readByte() override;
    std::optional<std::uint16_t> modemStatus() override;
    bool discardReceived() override;
    bool deviceGone() const override { return gone_; }
    bool driverMissing() const override { return driverMissing_; }
    void close() override;
    std::vector<FoundDevice> devicesFound() const override { return devicesFound_; }
    // The driver's list: a device another process has open shows as in use, without strings.
    std::vector<FoundDevice> survey(const std::string& description) override;

    struct Driver;

  private:
    bool loadDriver();
    std::vector<FoundDevice> listDevices();
    // A status that says the device is no longer there makes the bridge gone for good.
    bool succeeded(d2xx::Status status);

    std::unique_ptr<Driver> driver_;
    d2xx::Handle handle_ = nullptr;
    bool gone_ = false;
    bool driverMissing_ = false;
    std::vector<FoundDevice> devicesFound_;
};

}  // namespace zdroj
