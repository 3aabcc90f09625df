#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ftdi_chip.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace zdroj::test {

class UsbDevice;

// FTDI devices on an emulated USB bus, for the real libftdi1 and libusb. Each device is a
// umockdev testbed entry (sysfs attributes, udev properties, device node) whose usbdevfs ioctls
// this fixture serves itself, as the kernel would for an FtdiChip behind the node.
//
//   EmulatedUsb usb;                                     // before libusb is first used
//   UsbDevice& supply = usb.plug({.product = "Power Supply"});
//   FtdiBridge bridge;                                   // or a program started from here
//   bridge.openByDescription("Power Supply", std::nullopt);
//   supply.chip().setFuseTripped(true);                 // steer the supply
//   supply.chip().takeWritten();                        // see what reached it
//   usb.unplug(supply);
//   UsbDevice& back = usb.plugAgain(supply);            // the same supply, put back
//
// The process must run with libumockdev-preload.so in LD_PRELOAD (the tests' CMakeLists set
// it); programs started from it inherit the testbed through UMOCKDEV_DIR. The ioctls are served
// on umockdev's own thread.
class EmulatedUsb {
  public:
    EmulatedUsb();
    ~EmulatedUsb();
    EmulatedUsb(const EmulatedUsb&) = delete;
    EmulatedUsb& operator=(const EmulatedUsb&) = delete;

    // A new device on bus 1 with the next free address; it stays owned by the bus.
    UsbDevice& plug(FtdiIdentity identity = {});
    // Outstanding transfers are handed back failed (ESHUTDOWN), every other ioctl on the node
    // answers ENODEV, and udev sees "remove".
    void unplug(UsbDevice& device);
    // The cable of `device` put back (pulled first if it was not): the same supply, with the same
    // strings and serial, as a new device at the next free address, its chip fresh from power-up,
    // as the kernel sees a replug. The old device stays unplugged.
    UsbDevice& plugAgain(UsbDevice& device);

    // The testbed's root folder, where the emulated /sys and /dev live.
    std::string rootDir() const;

  private:
    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<UsbDevice>> devices_;
    int nextAddress_ = 2;  // 1 is the root hub's
};

// One device on the emulated bus: its chip and what happened to its node at the USB level.
class UsbDevice {
  public:
    UsbDevice(FtdiIdentity identity, int address);
    ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    FtdiChip& chip() { return chip_; }
    const std::string& node() const { return node_; }  // /dev/bus/usb/001/NNN
    const std::string& sysPath() const { return sysPath_; }

    // Another program holds the interface: claiming it fails with EBUSY, and the interface's
    // driver is "usbfs" (as it is while a handle here has claimed it).
    void setInUseElsewhere(bool inUse);
    // Each vendor request (the line settings, a modem-status poll) is answered this late, the
    // descriptors still at once: libusb waits for every answer, so an open, which makes several,
    // takes that many times as long.
    void setControlDelay(std::chrono::milliseconds delay);
    // The node's mode becomes 0 (or 0666 again): opening it fails with EACCES, for root only
    // while the opening thread holds a NodeAccessDropped.
    void setNodeAccessDenied(bool denied, const std::string& rootDir);

    int claims() const;
    int releases() const;
    // Vendor requests and bulk transfers out: all the host sent to the chip itself, beyond
    // reading the descriptors.
    int requestsToTheChip() const;
    // How often the process has the node open now.
    int openHandles(const std::string& rootDir, pid_t process = getpid()) const;
    bool unplugged() const;

    // Called from the ioctl handler on umockdev's thread.
    struct Handler;

  private:
    friend class EmulatedUsb;
    friend struct Handler;

    FtdiChip chip_;
    std::string node_;
    std::string sysPath_;
    std::unique_ptr<Handler> handler_;
};

// While alive, the calling thread has no right to override file permissions even as root, so
// that a node denied with setNodeAccessDenied fails to open as it would for an ordinary user.
class NodeAccessDropped {
  public:
    NodeAccessDropped();
    ~NodeAccessDropped();
    NodeAccessDropped(const NodeAccessDropped&) = delete;
    NodeAccessDropped& operator=(const NodeAccessDropped&) = delete;
    bool dropped() const { return dropped_; }

  private:
    bool dropped_ = false;
};

}  // namespace zdroj::test
