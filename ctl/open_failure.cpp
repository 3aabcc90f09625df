#include "ctl/open_failure.h"

#include "ctl/exit_code.h"

namespace zdroj::ctl {

OpenFailure openFailureOf(const SupplyError&) { return OpenFailure::NotConnected; }

int exitCodeFor(OpenFailure failure) {
    return failure == OpenFailure::InUse ? kInUse : kSupplyFailed;
}

QString messageFor(OpenFailure failure, const SupplyError& error) {
    if (failure == OpenFailure::InUse)
        return QStringLiteral(
            "Zdroj je připojený, ale používá ho jiný program (třeba okno zdroj).\n");
    // The window's own text, as it shows it in its box.
    return QString::fromUtf8(error.what()) + QLatin1Char('\n');
}

}  // namespace zdroj::ctl
