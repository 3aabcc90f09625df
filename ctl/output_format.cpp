#include "ctl/output_format.h"

#include "link/protocol.h"

namespace zdroj::ctl {

namespace {

QString volts(int code, char separator = '.') {
    return QString::fromStdString(protocol::codeText(code, protocol::kVoltage, separator));
}
QString amperes(int code, char separator = '.') {
    return QString::fromStdString(protocol::codeText(code, protocol::kCurrent, separator));
}

QString isoTime(const QDateTime& localTime) {
    return localTime.toOffsetFromUtc(localTime.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString textLine(const QDateTime& localTime, const SupplyState& state) {
    QString line = localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    line += state.fuseTripped ? QStringLiteral("  pojistka VYPADLA")
                              : QStringLiteral("  pojistka drží");
    if (state.values) {
        line += QStringLiteral("  napětí ") + volts(state.values->voltageCode, ',') +
                QStringLiteral(" V  proudová pojistka ") + amperes(state.values->currentCode, ',') +
                QStringLiteral(" A");
    } else {
        line += QStringLiteral("  skutečné hodnoty zatím nehlášeny");
    }
    return line;
}

QString csvLine(const QDateTime& localTime, const SupplyState& state) {
    QString line =
        isoTime(localTime) + (state.fuseTripped ? QStringLiteral(",1,") : QStringLiteral(",0,"));
    if (state.values)
        line += volts(state.values->voltageCode) + QLatin1Char(',') +
                amperes(state.values->currentCode);
    else
        line += QLatin1Char(',');
    return line;
}

QString jsonLine(const QDateTime& localTime, const SupplyState& state) {
    // Written by hand so that the numbers keep their decimal digits exactly.
    QString line = QStringLiteral("{\"time\":\"") + isoTime(localTime) +
                   QStringLiteral("\",\"fuse_tripped\":") +
                   (state.fuseTripped ? QStringLiteral("true") : QStringLiteral("false"));
    if (state.values)
        line += QStringLiteral(",\"voltage_v\":") + volts(state.values->voltageCode) +
                QStringLiteral(",\"current_limit_a\":") + amperes(state.values->currentCode);
    else
        line += QStringLiteral(",\"voltage_v\":null,\"current_limit_a\":null");
    return line + QLatin1Char('}');
}

}  // namespace

QString headerLine(OutputFormat format) {
    if (format == OutputFormat::Csv)
        return QStringLiteral("time,fuse_tripped,voltage_v,current_limit_a\n");
    return {};
}

QString readingLine(OutputFormat format, const QDateTime& localTime, const SupplyState& state) {
    switch (format) {
        case OutputFormat::Text:
            return textLine(localTime, state) + QLatin1Char('\n');
        case OutputFormat::Csv:
            return csvLine(localTime, state) + QLatin1Char('\n');
        case OutputFormat::Json:
            return jsonLine(localTime, state) + QLatin1Char('\n');
    }
    return {};
}

QString settingLine(int voltageCode, int currentCode) {
    return QStringLiteral("Nastaveno: ") + volts(voltageCode, ',') +
           QStringLiteral(" V, proudová pojistka ") + amperes(currentCode, ',') +
           QStringLiteral(" A\n");
}

}  // namespace zdroj::ctl
