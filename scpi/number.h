#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "link/protocol.h"
#include "scpi/errors.h"

// SCPI's decimal numbers read as decimals, never through binary floating point, so that a half
// step ("5.05" V, "0.005" A) is exactly half and rounds up as a person expects.
namespace zdroj::scpi {

// value = digits x 10^exponent; no leading or trailing zeros in `digits`, empty for zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    long exponent = 0;
};

// A unit a number may carry, and the power of ten it stands for ("MV": -3).
struct Suffix {
    std::string_view name;  // upper case; matched in any case
    int powerOfTen;
};

// Reads "12", "12.3", "+1.5", ".5", "12.", "1.2E1", "120e-1", each optionally followed by one of
// `suffixes` (after spaces or not). Not a number: kNumericDataError; a letter suffix that is
// not one of them: kInvalidSuffix.
std::variant<Decimal, Error> readDecimal(std::string_view text,
                                         std::initializer_list<Suffix> suffixes = {});

// The nearest code of `scale` (a half step rounds up), or kDataOutOfRange for a value below
// zero or above the scale's largest code. The range is of the value as written: 24.04 V is out.
std::variant<int, Error> codeOf(const Decimal& value, const protocol::Scale& scale);

// The value rounded to a whole number is zero, as SCPI reads a number for ON or OFF.
bool roundsToZero(const Decimal& value);

}  // namespace zdroj::scpi
