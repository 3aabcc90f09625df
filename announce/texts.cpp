/*
 * Builds the two lines told about announcing on the local network, one for success and one for
 * failure. The failure line is a fixed beginning followed by a reason, which a switch picks from
 * Avahi's error code.
 */
#include "announce/texts.h"

#include <avahi-common/error.h>

namespace zdroj::texts {

namespace {

// Why, for the errors a program that only publishes can meet; the rest by their number, which
// avahi-common/error.h names.
QString avahiReason(int error) {
    // Codes that come to the same thing for the user share one answer, so the exact code can't be
    // read back from the text.
    switch (error) {
        case AVAHI_ERR_NO_DAEMON:
            return QStringLiteral("démon Avahi nedostupný (neběží)");
        case AVAHI_ERR_DBUS_ERROR:
            return QStringLiteral("démon Avahi nedostupný (chyba D-Bus)");
        case AVAHI_ERR_DISCONNECTED:
            return QStringLiteral("démon Avahi nedostupný (spojení s ním se přerušilo)");
        case AVAHI_ERR_ACCESS_DENIED:
        case AVAHI_ERR_NOT_PERMITTED:
            return QStringLiteral("démon Avahi to nedovolil");
        case AVAHI_ERR_NO_NETWORK:
            return QStringLiteral("Avahi nemá vhodnou síť");
        case AVAHI_ERR_TIMEOUT:
            return QStringLiteral("démon Avahi neodpověděl včas");
        case AVAHI_ERR_TOO_MANY_CLIENTS:
        case AVAHI_ERR_TOO_MANY_OBJECTS:
        case AVAHI_ERR_TOO_MANY_ENTRIES:
            return QStringLiteral("démon Avahi má plno");
        case AVAHI_ERR_NO_MEMORY:
            return QStringLiteral("nedostatek paměti");
        case AVAHI_ERR_VERSION_MISMATCH:
            return QStringLiteral("démon Avahi je jiné verze");
        // Keeps the line complete for a code with no words here: -99 gives "chyba Avahi č. -99".
        default:
            return QStringLiteral("chyba Avahi č. %1").arg(error);
    }
}

}  // namespace

QString announced(const QString& name) {
    // The name is joined on, not put through arg(), so a percent sign in it stays as it is.
    return QStringLiteral("ohlášeno v místní síti (mDNS) jako „") + name + QStringLiteral("“");
}

QString notAnnounced(int avahiError) {
    return QStringLiteral("v místní síti (mDNS) neohlášeno: ") + avahiReason(avahiError);
}

}  // namespace zdroj::texts
