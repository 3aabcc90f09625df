// set and off: one setting exchange, exactly as the window's "Nastavit" sends it.
#include <cstdint>

#include "ctl/commands.h"
#include "ctl/exit_code.h"
#include "ctl/open_failure.h"
#include "ctl/setting_codes.h"

namespace zdroj::ctl {

void writeNow(std::ostream& stream, const QString& text) {
    stream << text.toStdString() << std::flush;
}

int setOutput(SupplyLink& link, const Command& command, const CtlEnvironment& environment) {
    // The parser let through only codes within the bars' ranges, which fit in a byte.
    if (!link.SendSetting(static_cast<std::uint8_t>(command.voltageCode),
                          static_cast<std::uint8_t>(command.currentCode))) {
        writeNow(*environment.err, noAnswerMessage(link));
        return kSupplyFailed;
    }
    writeNow(*environment.out,
             QStringLiteral("Nastaveno: ") +
                 codeText(command.voltageCode, kVoltage.decimals, QLatin1Char(',')) +
                 QStringLiteral(" V, proudová pojistka ") +
                 codeText(command.currentCode, kCurrentLimit.decimals, QLatin1Char(',')) +
                 QStringLiteral(" A\n"));
    return kSuccess;
}

}  // namespace zdroj::ctl
