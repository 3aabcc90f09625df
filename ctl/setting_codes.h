#pragma once

#include <QString>
#include <QStringView>

namespace zdroj::ctl {

// A quantity that the supply takes as a whole number of decimal steps: the same codes as the
// window's bars hold (volts x 10 up to 240, amperes x 100 up to 200).
struct Quantity {
    const char* name;  // as an error message starts with it
    const char* unit;
    int decimals;  // digits after the separator in one step
    int maximumCode;
};

inline constexpr Quantity kVoltage{"Napětí", "V", 1, 240};
inline constexpr Quantity kCurrentLimit{"Proudová pojistka", "A", 2, 200};

struct CodeOrError {
    int code = 0;
    QString error;  // empty when `code` holds the result
    bool ok() const { return error.isEmpty(); }
};

// Reads decimal text ("12.3" or "12,3") as a code of `quantity`, digit by digit so that no
// floating-point rounding can turn a value that is not a step into one. Trailing zeros beyond
// the step are accepted ("1.500"); a sign, an exponent or spaces are not.
CodeOrError parseCode(QStringView text, const Quantity& quantity);

// The decimal value of `code`, with exactly the digits of one step after `separator`: 123 volts
// code as "12.3", 7 as "0.7"; 150 current code as "1.50".
QString codeText(int code, int decimals, QChar separator = QLatin1Char('.'));

}  // namespace zdroj::ctl
