/*
 * Converts between decimal text and whole step codes using integers alone. parseCode finds the
 * separator, refuses digits finer than a step, then builds the code digit by digit; codeText goes
 * the other way and also writes the limits named in error messages. A failure carries its message
 * in `error`, with code 0.
 */
#include "ctl/setting_codes.h"

namespace zdroj::ctl {

namespace {

// ASCII digits only: QChar::isDigit also accepts those of other scripts, for which subtracting '0'
// in parseCode would give nonsense.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString quoted(QStringView text) {
    return QStringLiteral("„") + text.toString() + QStringLiteral("“");
}

CodeOrError failure(const Quantity& quantity, const QString& what) {
    return {0, QString::fromUtf8(quantity.name) + QLatin1Char(' ') + what};
}

}  // namespace

CodeOrError parseCode(QStringView text, const Quantity& quantity) {
    // -1 means no separator yet; a second one is refused as not a number.
    qsizetype split = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c)) continue;
        if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && split < 0) {
            split = i;
            continue;
        }
        return failure(quantity, quoted(text) + QStringLiteral(" není číslo."));
    }
    // Both sides of a separator need a digit, so "", ".5" and "5." are refused, while "5" passes
    // with an empty fraction.
    const QStringView whole = split < 0 ? text : text.first(split);
    const QStringView fraction = split < 0 ? QStringView{} : text.sliced(split + 1);
    if (whole.isEmpty() || (split >= 0 && fraction.isEmpty()))
        return failure(quantity, quoted(text) + QStringLiteral(" není číslo."));

    const QString range = QStringLiteral(" je mimo rozsah 0 až ") +
                          codeText(quantity.maximumCode, quantity.decimals, QLatin1Char(',')) +
                          QLatin1Char(' ') + QString::fromUtf8(quantity.unit) + QLatin1Char('.');
    // Digits past the step must all be zero; the rest make the code, checked against the
    // maximum as it grows so that no number of digits can overflow it.
    for (qsizetype i = quantity.decimals; i < fraction.size(); ++i)
        if (fraction[i] != QLatin1Char('0'))
            return failure(quantity, quoted(text) + QStringLiteral(" není násobkem ") +
                                         codeText(1, quantity.decimals, QLatin1Char(',')) +
                                         QLatin1Char(' ') + QString::fromUtf8(quantity.unit) +
                                         QLatin1Char('.'));
    int code = 0;
    auto append = [&](QChar digit) {
        code = code * 10 + (digit.unicode() - '0');
        return code <= quantity.maximumCode;
    };
    // Once a digit exceeds the maximum, && skips the remaining appends, so `code` stops growing:
    // for volts "24.1" goes 2, 24, 241 and fails against 240.
    bool inRange = true;
    for (QChar digit : whole) inRange = inRange && append(digit);
    // Missing decimals count as zeros: "12" volts becomes 1, 12, then 120.
    for (int i = 0; i < quantity.decimals; ++i)
        inRange = inRange && append(i < fraction.size() ? fraction[i] : QLatin1Char('0'));
    if (!inRange) return failure(quantity, quoted(text) + range);
    return {code, {}};
}

QString codeText(int code, int decimals, QChar separator) {
    int scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    QString text = QString::number(code / scale);
    // The remainder is padded to `decimals` digits, or 105 with two decimals would read "1.5"
    // instead of "1.05".
    if (decimals > 0)
        text += separator + QStringLiteral("%1").arg(code % scale, decimals, 10, QLatin1Char('0'));
    return text;
}

}  // namespace zdroj::ctl
