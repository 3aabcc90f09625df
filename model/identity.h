#pragma once

// The instrument's name as every front-end gives it to machines: SCPI's *IDN?, the HTTP
// identification document, the network announcement.
namespace zdroj::identity {

inline constexpr const char* kManufacturer = "zdroj";
inline constexpr const char* kModel = "Zdroj 0-24V 0-2A";

}  // namespace zdroj::identity
