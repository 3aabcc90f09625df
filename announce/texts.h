#pragma once

#include <QString>

namespace zdroj::texts {

// The announcement on the local network (mDNS), for standard error: the services are out under
// `name`, or they are not, with Avahi's reason; `noDaemon` when no Avahi daemon could be reached.
QString announced(const QString& name);
QString notAnnounced(bool noDaemon, const QString& why);

}  // namespace zdroj::texts
