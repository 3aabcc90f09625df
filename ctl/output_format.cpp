/*
 * Builds the lines zdroj-ctl prints for readings, device lists and settings, as strings the caller
 * writes. A reading goes through readingLine to one helper per format, while headers exist for CSV
 * alone. Voltages and currents all pass through volts and amperes, so the formats differ in the
 * decimal separator but not in how a code is converted. No state is kept between calls, so the
 * caller decides when a header comes first.
 */
#include "ctl/output_format.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "link/protocol.h"
#include "model/texts.h"

namespace zdroj::ctl {

namespace {

// The default point suits CSV, where a comma would split the field, and JSON, whose numbers allow
// no other separator. Text for people passes a comma, the Czech way.
QString volts(int code, char separator = '.') {
    return QString::fromStdString(protocol::codeText(code, protocol::kVoltage, separator));
}
QString amperes(int code, char separator = '.') {
    return QString::fromStdString(protocol::codeText(code, protocol::kCurrent, separator));
}

// A plain local time would be printed without its offset. Converting it to a fixed offset keeps
// the clock reading and adds the offset, as in 2024-07-01T12:00:00.000+02:00, so times stay
// unambiguous when the clocks change.
QString isoTime(const QDateTime& localTime) {
    return localTime.toOffsetFromUtc(localTime.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString textLine(const QDateTime& localTime, const SupplyState& state) {
    QString line = localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    line += state.fuseTripped ? QStringLiteral("  pojistka VYPADLA")
                              : QStringLiteral("  pojistka drží");
    // The fuse state is known even while no actual values have been reported, so the line is still
    // written and says they are missing.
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
    // Without values the row still has four fields: the comma already written and this one leave
    // the last two empty, as in "time,1,,".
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
    // Both keys are present in every object, null until values are reported, so a reader need not
    // test whether they exist.
    if (state.values)
        line += QStringLiteral(",\"voltage_v\":") + volts(state.values->voltageCode) +
                QStringLiteral(",\"current_limit_a\":") + amperes(state.values->currentCode);
    else
        line += QStringLiteral(",\"voltage_v\":null,\"current_limit_a\":null");
    return line + QLatin1Char('}');
}

}  // namespace

// Empty for text and JSON, so callers can prepend it whatever the format.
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
    // Reached only if the format is none of the named values.
    return {};
}

QString deviceListHeader(OutputFormat format) {
    if (format == OutputFormat::Csv)
        return QStringLiteral("vendor_product,bus,device,product,serial,usable,reason\n");
    return {};
}

namespace {

// A CSV field, quoted when it holds what would split or end it.
QString csvField(const QString& text) {
    // A quote inside the text is doubled and the whole is wrapped in quotes: a"b becomes "a""b".
    // The replacement works on a copy, since it changes the string in place.
    if (!text.contains(QRegularExpression(QStringLiteral("[\",\r\n]")))) return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

}  // namespace

QString deviceLine(OutputFormat format, const FoundDevice& device) {
    // Four lower-case hex digits each, padded with zeros: 0x403 and 0x6001 give 0403:6001.
    const QString ids = QString::asprintf("%04x:%04x", device.vendorId, device.productId);
    // An empty reason means the device is usable; listDevices applies the same test for its exit
    // code.
    const QString reason = texts::surveyReason(device);
    // An absent string becomes an empty CSV field, so there it looks the same as an empty one;
    // JSON tells them apart with null.
    const auto text = [](const std::optional<std::string>& value) {
        return value ? QString::fromStdString(*value) : QString();
    };
    switch (format) {
        case OutputFormat::Text:
            return texts::surveyLine(device) + QLatin1Char('\n');
        case OutputFormat::Csv:
            // The order of these seven fields must match deviceListHeader.
            return QStringList{ids,
                               QString::number(device.bus),
                               QString::number(device.address),
                               csvField(text(device.product)),
                               csvField(text(device.serial)),
                               reason.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"),
                               reason}
                       .join(QLatin1Char(',')) +
                   QLatin1Char('\n');
        case OutputFormat::Json: {
            const auto orNull = [](const std::optional<std::string>& value) {
                return value ? QJsonValue(QString::fromStdString(*value)) : QJsonValue();
            };
            // QJsonObject sorts its keys, so the order here does not decide the order in the
            // output.
            const QJsonObject object{
                {QStringLiteral("vendor_product"), ids},
                {QStringLiteral("bus"), device.bus},
                {QStringLiteral("device"), device.address},
                {QStringLiteral("product"), orNull(device.product)},
                {QStringLiteral("serial"), orNull(device.serial)},
                {QStringLiteral("usable"), reason.isEmpty()},
                {QStringLiteral("reason"), reason.isEmpty() ? QJsonValue() : QJsonValue(reason)}};
            // Compact form keeps each device on one line, so the output can be read line by line.
            return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
                   QLatin1Char('\n');
        }
    }
    return {};
}

// Shows the codes it is given; setOutput passes those it has just sent, not values read back from
// the supply.
QString settingLine(int voltageCode, int currentCode) {
    return QStringLiteral("Nastaveno: ") + volts(voltageCode, ',') +
           QStringLiteral(" V, proudová pojistka ") + amperes(currentCode, ',') +
           QStringLiteral(" A\n");
}

}  // namespace zdroj::ctl
