#pragma once

#include <QJsonValue>
#include <QString>

#include "link/protocol.h"

namespace zdroj {

// A quantity as a person types it, in zdroj-ctl's arguments and the page's fields alike: its name
// as a refusal starts with it, its unit, its steps.
struct TypedQuantity {
    const char* name;
    const char* unit;
    protocol::Scale scale;
    bool wholeWhereWhole = false;  // a whole maximum without its decimals: 3600 s, not 3600,000 s
};

inline constexpr TypedQuantity kTypedVoltage{"Napětí", "V", protocol::kVoltage};
inline constexpr TypedQuantity kTypedCurrent{"Proudová pojistka", "A", protocol::kCurrent};

struct TypedCode {
    int code = 0;
    QString refusal;  // in Czech, empty when `code` holds the result
    bool ok() const { return refusal.isEmpty(); }
};

// Typed decimal text ("1,5" or "1.5", nothing around it) as a code of `quantity`, or why it is
// none. A negative number is out of range, like one above the maximum.
TypedCode readTypedCode(const QString& text, const TypedQuantity& quantity);
// A JSON value as a machine sends it: a string read as typed text, a number by the shortest text
// that reads back as it (so that 12.299999 is no 12,3), anything else not a number.
TypedCode readTypedCode(const QJsonValue& value, const TypedQuantity& quantity);

}  // namespace zdroj
