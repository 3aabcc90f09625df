#include "announce/texts.h"

namespace zdroj::texts {

QString announced(const QString& name) {
    return QStringLiteral("ohlášeno v místní síti (mDNS) jako „") + name + QStringLiteral("“");
}

QString notAnnounced(bool noDaemon, const QString& why) {
    return QStringLiteral("v místní síti (mDNS) neohlášeno") +
           (noDaemon ? QStringLiteral(": démon Avahi nedostupný (") : QStringLiteral(" (")) + why +
           QLatin1Char(')');
}

}  // namespace zdroj::texts
