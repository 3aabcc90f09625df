/*
 * Converts between decimal text and the supply's whole-number codes with integer arithmetic alone,
 * the Scale giving the number of decimals. Parsing also enforces the scale's maximum, while
 * formatting does not, so reported codes above it can still be shown.
 */
#include "link/protocol.h"

#include <thread>

namespace zdroj::protocol {

void sleepThread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

CodeOrError parseCode(std::string_view text, const Scale& scale) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t split = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, split);
    const std::string_view fraction =
        split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
    const auto allDigits = [&](std::string_view part) {
        for (char c : part)
            if (!isDigit(c)) return false;
        return true;
    };
    // A second separator lands in the fraction and fails the digit test, so "1.2.3" is NotANumber,
    // as are ".5" and "5.".
    if (whole.empty() || !allDigits(whole) || !allDigits(fraction) ||
        (split != std::string_view::npos && fraction.empty()))
        return {0, CodeError::NotANumber};
    // Runs before the range check: as a voltage, "99.99" is NotAStep, not OutOfRange.
    for (std::size_t i = static_cast<std::size_t>(scale.decimals); i < fraction.size(); ++i)
        if (fraction[i] != '0') return {0, CodeError::NotAStep};
    // Checked against the maximum as it grows, so that no number of digits can overflow it.
    int code = 0;
    const auto append = [&](char digit) {
        code = code * 10 + (digit - '0');
        return code <= scale.maximumCode;
    };
    for (char digit : whole)
        if (!append(digit)) return {0, CodeError::OutOfRange};
    // Digits the text leaves out count as zeros: as a current, "1.5" grows through 1 and 15 to
    // 150.
    for (int i = 0; i < scale.decimals; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (!append(at < fraction.size() ? fraction[at] : '0')) return {0, CodeError::OutOfRange};
    }
    return {code, CodeError::None};
}

std::string codeText(int code, const Scale& scale, char separator) {
    int stepsPerUnit = 1;
    for (int i = 0; i < scale.decimals; ++i) stepsPerUnit *= 10;
    std::string text = std::to_string(code / stepsPerUnit);
    if (scale.decimals == 0) return text;
    std::string fraction = std::to_string(code % stepsPerUnit);
    // Restores the leading zeros that to_string drops: current code 5 becomes "05", giving "0.05".
    fraction.insert(0, static_cast<std::size_t>(scale.decimals) - fraction.size(), '0');
    return text + separator + fraction;
}

}  // namespace zdroj::protocol
