#include "scpi/number.h"

#include "scpi/ascii.h"

namespace zdroj::scpi {

namespace {

using ascii::isDigit;
using ascii::isLetter;
using ascii::isWhiteSpace;
using ascii::sameLetters;

// An exponent this large already puts any value of a line out of range (or at zero), so the
// digits past it need not be counted, and the sum with the mantissa's cannot overflow.
constexpr long kExponentCeiling = 1'000'000;

// The whole part of |value| x 10^decimals and what lies beyond it, for rounding.
struct Split {
    long whole = 0;
    bool wholeTooLong = false;  // more digits than any code has
    bool remainder = false;     // a non-zero part was cut off
    bool halfOrMore = false;    // ... of at least one half
};

Split split(const Decimal& value, int decimals) {
    Split result;
    if (value.digits.empty()) return result;
    const long count = static_cast<long>(value.digits.size());
    const long wholeDigits = count + value.exponent + decimals;
    if (wholeDigits > 9) {
        result.wholeTooLong = true;
        return result;
    }
    for (long i = 0; i < wholeDigits; ++i)
        result.whole =
            result.whole * 10 + (i < count ? value.digits[static_cast<std::size_t>(i)] - '0' : 0);
    // The digits carry no trailing zeros, so any digit cut off makes a non-zero remainder.
    result.remainder = wholeDigits < count;
    result.halfOrMore = wholeDigits >= 0 && wholeDigits < count &&
                        value.digits[static_cast<std::size_t>(wholeDigits)] >= '5';
    return result;
}

}  // namespace

std::variant<Decimal, Error> readDecimal(std::string_view text,
                                         std::initializer_list<Suffix> suffixes) {
    Decimal value;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        value.negative = text[at++] == '-';
    long fractionDigits = 0;
    bool anyDigit = false;
    bool point = false;
    std::string digits;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
        } else if (isDigit(c)) {
            anyDigit = true;
            if (point) ++fractionDigits;
            // Leading zeros carry no value; after the point they still count as places.
            if (!digits.empty() || c != '0') digits.push_back(c);
        } else {
            break;
        }
    }
    if (!anyDigit) return kNumericDataError;
    long exponent = -fractionDigits;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negativeExponent = text[at++] == '-';
        if (at == text.size() || !isDigit(text[at])) return kNumericDataError;
        long written = 0;
        for (; at < text.size() && isDigit(text[at]); ++at)
            if (written < kExponentCeiling) written = written * 10 + (text[at] - '0');
        exponent += negativeExponent ? -written : written;
    }
    while (at < text.size() && isWhiteSpace(text[at])) ++at;
    const std::string_view suffix = text.substr(at);
    if (!suffix.empty()) {
        if (!isLetter(suffix.front())) return kNumericDataError;
        const Suffix* known = nullptr;
        for (const Suffix& candidate : suffixes)
            if (sameLetters(suffix, candidate.name)) known = &candidate;
        if (!known) return kInvalidSuffix;
        exponent += known->powerOfTen;
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty()) return Decimal{};
    value.digits = std::move(digits);
    value.exponent = exponent;
    return value;
}

std::variant<int, Error> codeOf(const Decimal& value, const protocol::Scale& scale) {
    if (value.digits.empty()) return 0;
    const Split parts = split(value, scale.decimals);
    if (value.negative || parts.wholeTooLong || parts.whole > scale.maximumCode ||
        (parts.whole == scale.maximumCode && parts.remainder))
        return kDataOutOfRange;
    return static_cast<int>(parts.whole) + (parts.halfOrMore ? 1 : 0);
}

bool roundsToZero(const Decimal& value) {
    const Split parts = split(value, 0);
    return !parts.wholeTooLong && parts.whole == 0 && !parts.halfOrMore;
}

}  // namespace zdroj::scpi
