#pragma once

#include <memory>

#include "link/bridge.h"

namespace zdroj {

// The bridge to a supply on USB on this platform: libftdi1 on Linux, the maker's D2XX driver on
// Windows. Defined beside each of them; the programs take whichever was built.
std::unique_ptr<Bridge> makeUsbBridge();

}  // namespace zdroj
