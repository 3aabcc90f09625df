/*
 * Turns a supply state and a time into one line of the chosen format. readingLine hands the work
 * to one of three private builders and appends the newline itself, so the builders return bare
 * lines. Each builder has its own branch for a state without values, and the numbers come from
 * codeText, which is given the decimals of the matching scale. Nothing is kept between calls, so
 * the caller has to write headerLine's result before its first reading.
 */
#include "ctl/reading_format.h"

#include "ctl/setting_codes.h"

namespace zdroj::ctl {

namespace {

// Qt prints an offset only for a time that carries one explicitly; a plain local time would come
// out without it. Two hours ahead of UTC thus ends in "+02:00".
QString isoTime(const QDateTime& localTime) {
    return localTime.toOffsetFromUtc(localTime.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString textLine(const QDateTime& localTime, const SupplyState& state) {
    QString line = localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    line += state.fuseTripped ? QStringLiteral("  pojistka VYPADLA")
                              : QStringLiteral("  pojistka drží");
    if (state.values) {
        line += QStringLiteral("  napětí ") +
                codeText(state.values->voltageCode, kVoltage.decimals, QLatin1Char(',')) +
                QStringLiteral(" V  proudová pojistka ") +
                codeText(state.values->currentCode, kCurrentLimit.decimals, QLatin1Char(',')) +
                QStringLiteral(" A");
    } else {
        line += QStringLiteral("  skutečné hodnoty zatím nehlášeny");
    }
    return line;
}

QString csvLine(const QDateTime& localTime, const SupplyState& state) {
    QString line =
        isoTime(localTime) + (state.fuseTripped ? QStringLiteral(",1,") : QStringLiteral(",0,"));
    // Both branches add the last two fields, so a row keeps the header's four columns: without
    // values and with an intact fuse it ends in ",0,,".
    if (state.values)
        line += codeText(state.values->voltageCode, kVoltage.decimals) + QLatin1Char(',') +
                codeText(state.values->currentCode, kCurrentLimit.decimals);
    else
        line += QLatin1Char(',');
    return line;
}

QString jsonLine(const QDateTime& localTime, const SupplyState& state) {
    // Written by hand so that the numbers keep their decimal digits exactly.
    QString line = QStringLiteral("{\"time\":\"") + isoTime(localTime) +
                   QStringLiteral("\",\"fuse_tripped\":") +
                   (state.fuseTripped ? QStringLiteral("true") : QStringLiteral("false"));
    // Both keys are written in either case, so a program can tell "not reported yet" (null) from a
    // reported zero.
    if (state.values)
        line += QStringLiteral(",\"voltage_v\":") +
                codeText(state.values->voltageCode, kVoltage.decimals) +
                QStringLiteral(",\"current_limit_a\":") +
                codeText(state.values->currentCode, kCurrentLimit.decimals);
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

}  // namespace zdroj::ctl
