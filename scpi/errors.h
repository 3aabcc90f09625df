#pragma once

#include <string_view>

// The SCPI errors a session reports, with the standard's own codes and English texts, so that a
// client's SYST:ERR? reads as any instrument's.
namespace zdroj::scpi {

struct Error {
    int code;
    std::string_view text;

    bool operator==(const Error&) const = default;
};

inline constexpr Error kNoError{0, "No error"};
inline constexpr Error kInvalidCharacter{-101, "Invalid character"};
inline constexpr Error kSyntaxError{-102, "Syntax error"};
inline constexpr Error kDataTypeError{-104, "Data type error"};
inline constexpr Error kParameterNotAllowed{-108, "Parameter not allowed"};
inline constexpr Error kMissingParameter{-109, "Missing parameter"};
inline constexpr Error kHeaderSeparatorError{-111, "Header separator error"};
inline constexpr Error kMnemonicTooLong{-112, "Program mnemonic too long"};
inline constexpr Error kUndefinedHeader{-113, "Undefined header"};
inline constexpr Error kNumericDataError{-120, "Numeric data error"};
inline constexpr Error kInvalidSuffix{-131, "Invalid suffix"};
inline constexpr Error kInvalidCharacterData{-141, "Invalid character data"};
inline constexpr Error kInvalidStringData{-151, "Invalid string data"};
inline constexpr Error kCommandProtected{-203, "Command protected"};
inline constexpr Error kSettingsConflict{-221, "Settings conflict"};
inline constexpr Error kDataOutOfRange{-222, "Data out of range"};
inline constexpr Error kTooMuchData{-223, "Too much data"};
inline constexpr Error kHardwareError{-240, "Hardware error"};
// A setting while the supply is gone: nothing reached it, and nothing will until it is back.
inline constexpr Error kSupplyLost{-240, "Hardware error; supply lost"};
inline constexpr Error kQueueOverflow{-350, "Queue overflow"};
inline constexpr Error kInputBufferOverrun{-363, "Input buffer overrun"};

}  // namespace zdroj::scpi
