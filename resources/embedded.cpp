/*
 * Fetches the icon and alarm from Qt resources; an alarm that cannot be opened comes back empty.
 */
#include "resources/embedded.h"

#include <QFile>

QIcon zdrojIcon() { return QIcon(QStringLiteral(":/zdroj/zdroj.png")); }

QByteArray alarmSound() {
    QFile sound(QStringLiteral(":/ALARM"));
    if (!sound.open(QIODevice::ReadOnly)) return {};
    return sound.readAll();
}
