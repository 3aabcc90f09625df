#include "panel/readout_format.h"

namespace {

constexpr double kFullScaleVolts = 24.0;
constexpr double kFullScaleAmps = 2.0;

// Only the separator is the locale's: the digits are 0-9 whatever script the locale writes in,
// and there is no grouping.
QString formatFixed(double value, int decimals, int integerDigits, const QLocale& locale) {
    QString text = QString::number(value, 'f', decimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const qsizetype digitsBefore = point < 0 ? text.size() : point;
    if (digitsBefore < integerDigits)
        text.prepend(QString(integerDigits - digitsBefore, QLatin1Char('0')));
    return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

}  // namespace

QString FormatVoltage(int code, int barMaximum, const QLocale& locale) {
    return formatFixed(code * kFullScaleVolts / barMaximum, 1, 2, locale);
}

QString FormatCurrent(int code, int barMaximum, const QLocale& locale) {
    return formatFixed(code * kFullScaleAmps / barMaximum, 2, 1, locale);
}
