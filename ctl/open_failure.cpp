/*
 * Turns a failed opening into an exit code, and failures into text for standard error. Each
 * message starts with a line in the user's words; for a failed opening or a loss, prefixed lines
 * with the reasons follow. Nothing is written here: the caller gets finished text.
 */
#include "ctl/open_failure.h"

#include "ctl/exit_code.h"

namespace zdroj::ctl {

namespace {

QString diagnosticLine(const std::string& line) {
    return QStringLiteral("zdroj-ctl: ") + QString::fromStdString(line) + QLatin1Char('\n');
}

}  // namespace

int exitCodeFor(const SupplyError& error) {
    return error.reason() == OpenFailure::InUse ? kInUse : kSupplyFailed;
}

QString messageFor(const SupplyError& error) {
    // Being in use replaces only the first line; the diagnostics follow either way.
    QString message =
        error.reason() == OpenFailure::InUse
            ? QStringLiteral("Zdroj je připojený, ale používá ho jiný program (třeba okno zdroj).")
            // The window's own text, as it shows it in its box.
            : QString::fromUtf8(error.what());
    message += QLatin1Char('\n');
    for (const std::string& line : error.diagnostics()) message += diagnosticLine(line);
    return message;
}

QString lossMessage(SupplyLoss loss) {
    return QString::fromUtf8(SupplyLink::kNotConnected) + QLatin1Char('\n') +
           diagnosticLine(lossDiagnostic(loss));
}

QString noAnswerMessage(const SupplyLink& link) {
    if (link.supplyLost()) return lossMessage(link.loss());
    return QStringLiteral("Chyba komunikace\n");
}

}  // namespace zdroj::ctl
