#include "host/texts.h"

namespace zdroj::texts {

QString supplyBack(qint64 gapMs) {
    // Tenths of a second, with the Czech decimal comma whatever the locale.
    const QString seconds =
        QString::number(double(gapMs) / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    return QStringLiteral("Zdroj je zpět po %1 s.").arg(seconds);
}

}  // namespace zdroj::texts
