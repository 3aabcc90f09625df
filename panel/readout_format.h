#pragma once

#include <QLocale>
#include <QString>

// The texts of the previews and readouts. A code (0 or more) is scaled by the full-scale value
// over the bar's maximum (above 0) and rounded half up to the scale's step, exactly, so the bars'
// ranges set the step (0.1 V and 0.01 A with the window's bars, where a code reads as the
// protocol's own text of it). Codes above the bar's range, which only the supply reports, are
// shown unclipped. The digits are always 0-9; only the decimal separator comes from the locale.

// Volts as "00.0": at least two digits before the locale's decimal separator, one after it.
QString FormatVoltage(int code, int barMaximum, const QLocale& locale = QLocale::system());
// Amperes as "0.00": at least one digit before the locale's decimal separator, two after it.
QString FormatCurrent(int code, int barMaximum, const QLocale& locale = QLocale::system());
