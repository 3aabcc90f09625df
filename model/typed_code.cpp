/*
 * Turns typed or JSON input into a whole-number code or a Czech refusal: the JSON overload reduces
 * its value to text, which the text overload parses, wording each parse error through texts.
 */
#include "model/typed_code.h"

#include <QLocale>

#include "model/texts.h"

namespace zdroj {

TypedCode readTypedCode(const QString& text, const TypedQuantity& quantity) {
    const QString name = QString::fromUtf8(quantity.name);
    const QString unit = QString::fromUtf8(quantity.unit);
    // The minus is taken off for parsing only; the refusals quote `text`, sign included.
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QByteArray digits = (negative ? text.mid(1) : text).toUtf8();
    const protocol::CodeOrError parsed =
        protocol::parseCode(std::string_view(digits.constData(), digits.size()), quantity.scale);
    switch (parsed.error) {
        case protocol::CodeError::None:
            // "-0" passes as code 0, while a minus before any other valid number leads to the
            // range refusal.
            if (negative && parsed.code != 0) break;
            return {parsed.code, {}};
        case protocol::CodeError::NotANumber:
            return {0, texts::notANumber(name, text)};
        case protocol::CodeError::NotAStep:
            // Code 1 is one step, so its text is the step size.
            return {0,
                    texts::notAStep(
                        name, text,
                        QString::fromStdString(protocol::codeText(1, quantity.scale, ',')), unit)};
        case protocol::CodeError::OutOfRange:
            break;
    }
    QString maximum =
        QString::fromStdString(protocol::codeText(quantity.scale.maximumCode, quantity.scale, ','));
    // "3600,000" loses its zeros, then the comma, and becomes "3600"; "2,50" becomes "2,5".
    // Without the comma test, a plain "3600" would shrink to "36".
    if (quantity.wholeWhereWhole && maximum.contains(QLatin1Char(','))) {
        while (maximum.endsWith(QLatin1Char('0'))) maximum.chop(1);
        if (maximum.endsWith(QLatin1Char(','))) maximum.chop(1);
    }
    return {0, texts::outOfRange(name, text, maximum, unit)};
}

TypedCode readTypedCode(const QJsonValue& value, const TypedQuantity& quantity) {
    // A value that is neither number nor string becomes empty text here.
    const QString text =
        value.isDouble() ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                         : value.toString();
    return readTypedCode(text, quantity);
}

}  // namespace zdroj
