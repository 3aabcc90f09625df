#include "panel/readout_format.h"

namespace {

constexpr double kFullScaleVolts = 24.0;
constexpr double kFullScaleAmps = 2.0;

QString formatFixed(double value, int decimals, int integerDigits, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', decimals);
    const qsizetype separator = text.indexOf(plain.decimalPoint());
    const qsizetype digitsBefore = separator < 0 ? text.size() : separator;
    if (digitsBefore < integerDigits)
        text.prepend(plain.zeroDigit().repeated(integerDigits - digitsBefore));
    return text;
}

}  // namespace

QString FormatVoltage(int code, int barMaximum, const QLocale& locale) {
    return formatFixed(code * kFullScaleVolts / barMaximum, 1, 2, locale);
}

QString FormatCurrent(int code, int barMaximum, const QLocale& locale) {
    return formatFixed(code * kFullScaleAmps / barMaximum, 2, 1, locale);
}
