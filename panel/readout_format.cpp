#include "panel/readout_format.h"

#include <cstdint>

#include "link/protocol.h"

namespace {

// The code as a whole number of the scale's steps: code × full scale / the bar's maximum, rounded
// half up, all in integers so that no binary fraction decides a step. The full scale is the
// supply's largest code (24.0 V, 2.00 A).
int stepsOf(int code, int barMaximum, const zdroj::protocol::Scale& scale) {
    const std::int64_t scaled = std::int64_t{code} * scale.maximumCode;
    return static_cast<int>((2 * scaled + barMaximum) / (2 * std::int64_t{barMaximum}));
}

// The protocol's decimal text of `steps`, zero-padded to `integerDigits` before the separator.
// Only the separator is the locale's: the digits are 0-9 whatever script the locale writes in,
// and there is no grouping.
QString formatSteps(int steps, const zdroj::protocol::Scale& scale, qsizetype integerDigits,
                    const QLocale& locale) {
    QString text = QString::fromStdString(zdroj::protocol::codeText(steps, scale));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < integerDigits) text.prepend(QString(integerDigits - point, QLatin1Char('0')));
    return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

}  // namespace

QString FormatVoltage(int code, int barMaximum, const QLocale& locale) {
    const zdroj::protocol::Scale& scale = zdroj::protocol::kVoltage;
    return formatSteps(stepsOf(code, barMaximum, scale), scale, 2, locale);
}

QString FormatCurrent(int code, int barMaximum, const QLocale& locale) {
    const zdroj::protocol::Scale& scale = zdroj::protocol::kCurrent;
    return formatSteps(stepsOf(code, barMaximum, scale), scale, 1, locale);
}
