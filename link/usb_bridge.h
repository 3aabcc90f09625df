#pragma once

#include <memory>
#include <optional>
#include <string>

#include "link/bridge.h"

namespace zdroj {

// The bridge to a supply on USB on this platform: libftdi1 on Linux, the maker's D2XX driver on
// Windows. Defined beside each of them; the programs take whichever was built.
std::unique_ptr<Bridge> makeUsbBridge();

// The device's node that a user must be given access to, where the system has one ("/dev/bus/usb/
// 001/007" on Linux); nothing on Windows, whose driver has no such node to fix.
std::optional<std::string> deviceNode(const FoundDevice& device);

}  // namespace zdroj
