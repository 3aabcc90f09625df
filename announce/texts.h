#pragma once

#include <QString>

namespace zdroj::texts {

// The announcement on the local network (mDNS), for standard error: the services are out under
// `name`, or they are not, for Avahi's error code `avahiError` (in Czech: Avahi's own words are
// English).
QString announced(const QString& name);
QString notAnnounced(int avahiError);

}  // namespace zdroj::texts
