/*
 * Turns readings, sequence steps, surveyed devices and settings into finished output for people
 * (text) or programs (CSV, JSON). The public functions pick a format and lean on small helpers for
 * numbers, times and quoting; they keep no state, so the same input gives the same string. A
 * non-empty result ends in its own newline, and a header is empty outside CSV, so callers can join
 * header and line without asking for the format. Text output uses Czech words and decimal commas,
 * while CSV and JSON use points.
 */
#include "ctl/output_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstdlib>

#include "ctl/texts.h"
#include "link/protocol.h"
#include "model/texts.h"

namespace zdroj::ctl {

namespace {

// The default point suits CSV and JSON, where a comma would split a field or break the number. The
// text lines pass a comma explicitly.
QString volts(int code, char separator = '.') {
    return QString::fromStdString(protocol::codeText(code, protocol::kVoltage, separator));
}
QString amperes(int code, char separator = '.') {
    return QString::fromStdString(protocol::codeText(code, protocol::kCurrent, separator));
}

// Qt writes a plain local time in ISO form without its offset. Converting to a fixed offset first
// makes it appear, as in 14:03:07.250+02:00, so a log stays unambiguous across a clock change; an
// offset of zero is written as Z.
QString isoTime(const QDateTime& localTime) {
    return localTime.toOffsetFromUtc(localTime.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString textLine(const QDateTime& localTime, const SupplyState& state) {
    QString line = localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    line += state.fuseTripped ? QStringLiteral("  pojistka VYPADLA")
                              : QStringLiteral("  pojistka drží");
    // The values are optional: a supply that answers polls but hasn't reported them yet still gets
    // a line with its fuse state.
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
    // Without values a single comma is added to the one already ending the fuse field. The row
    // then reads "time,0,," and keeps the four columns of the header, the last two empty.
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
    // Both keys stay present with null when nothing was reported, so a reader can rely on the same
    // members in each line.
    if (state.values)
        line += QStringLiteral(",\"voltage_v\":") + volts(state.values->voltageCode) +
                QStringLiteral(",\"current_limit_a\":") + amperes(state.values->currentCode);
    else
        line += QStringLiteral(",\"voltage_v\":null,\"current_limit_a\":null");
    return line + QLatin1Char('}');
}

}  // namespace

// The column order here must match csvLine. Status puts this in front of its single reading, watch
// writes it once before polling.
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
    // Reached just for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new format isn't handled.
    return {};
}

namespace {

// A CSV field, quoted when it holds what would split or end it.
QString csvField(const QString& text) {
    // A field with a comma, quote or line break is wrapped in quotes and its inner quotes doubled:
    // 5" bench, left becomes "5"" bench, left". The replacement works on a copy, because replace()
    // changes the string in place.
    if (!text.contains(QRegularExpression(QStringLiteral("[\",\r\n]")))) return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// One JSON value as text, escaped as JSON wants it.
QString jsonText(const QJsonValue& value) {
    // A QJsonDocument takes an array or object at its top level, not a bare value. The value
    // therefore goes into a one-element array, and the brackets are cut off again: ["abc"] gives
    // "abc". Compact form matters, since indented output would leave line breaks and spaces
    // behind.
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

// A missing string becomes an empty CSV field, the same as an empty one. JSON keeps the two apart
// through textOrNull.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

QJsonValue textOrNull(const std::optional<std::string>& value) {
    return value ? QJsonValue(QString::fromStdString(*value)) : QJsonValue();
}

QString csvDevice(const FoundDevice& device, const QString& ids, const QString& reason) {
    // An empty reason means the device is usable, which is how the sixth field gets its 1. The
    // order follows the header that deviceList prepends.
    return QStringList{ids,
                       QString::number(device.bus),
                       QString::number(device.address),
                       csvField(text(device.product)),
                       csvField(text(device.serial)),
                       reason.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"),
                       reason}
        .join(QLatin1Char(','));
}

// Written by hand so that the keys come in the order the help and the manual page list them.
QString jsonDevice(const FoundDevice& device, const QString& ids, const QString& reason) {
    // An array of pairs keeps the order written here, whereas QJsonObject would sort its keys.
    const std::pair<const char*, QJsonValue> fields[] = {
        {"vendor_product", ids},
        {"bus", device.bus},
        {"device", device.address},
        {"product", textOrNull(device.product)},
        {"serial", textOrNull(device.serial)},
        {"usable", reason.isEmpty()},
        {"reason", reason.isEmpty() ? QJsonValue() : QJsonValue(reason)},
    };
    QStringList members;
    // The keys are plain literals that need no escaping, so just the values pass through jsonText.
    for (const auto& [key, value] : fields)
        members << QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + jsonText(value);
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

}  // namespace

QString deviceList(OutputFormat format, const std::vector<FoundDevice>& devices) {
    QStringList lines;
    for (const FoundDevice& device : devices) {
        const QString ids = QString::fromStdString(placeOf(device).ids);
        const QString reason = texts::accessWords(device, protocol::kDescription).reason;
        switch (format) {
            case OutputFormat::Text:
                lines << texts::surveyLine(device);
                break;
            case OutputFormat::Csv:
                lines << csvDevice(device, ids, reason);
                break;
            case OutputFormat::Json:
                lines << jsonDevice(device, ids, reason);
                break;
        }
    }
    // The second switch frames the collected lines. CSV gets its header even when no device was
    // found, and JSON collapses all objects into one line.
    switch (format) {
        case OutputFormat::Text:
            break;
        case OutputFormat::Csv:
            lines.prepend(QStringLiteral("vendor_product,bus,device,product,serial,usable,reason"));
            break;
        case OutputFormat::Json:
            // One array, so that a list with no device is still a document: [].
            lines = QStringList{QLatin1Char('[') + lines.join(QLatin1Char(',')) + QLatin1Char(']')};
            break;
    }
    // With no device in text format the list is empty, and the result is an empty string rather
    // than a lone newline.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

namespace {

// Milliseconds with the microseconds after `separator`: 412 µs as "0.412", -1500 as "-1.500".
QString milliseconds(qint64 micros, char separator = '.') {
    // The sign is handled apart from the digits, because -500 / 1000 truncates to 0 and would lose
    // it; this way it gives "-0.500". The remainder is padded to three digits, so 5 µs gives
    // "0.005" and not "0.5".
    const qint64 whole = std::abs(micros);
    return (micros < 0 ? QStringLiteral("-") : QString()) + QString::number(whole / 1000) +
           QLatin1Char(separator) + QStringLiteral("%1").arg(whole % 1000, 3, 10, QLatin1Char('0'));
}

QDateTime actualStart(const StepStart& start) {
    // Rounds the lateness to the nearest millisecond, halves away from zero, since integer
    // division alone truncates toward zero. 1499 µs adds 1 ms, 1500 adds 2, and -1500 gives -2000
    // / 1000, so 2 ms earlier than planned.
    return start.planned.addMSecs((start.lateMicros + (start.lateMicros < 0 ? -500 : 500)) / 1000);
}

}  // namespace

QString stepHeaderLine(OutputFormat format) {
    // The order must match the CSV branch of stepLine, where the actual start comes first and the
    // planned one near the end.
    if (format == OutputFormat::Csv)
        return QStringLiteral(
            "time,step,round,voltage_v,current_limit_a,planned_time,lateness_ms\n");
    return {};
}

QString stepLine(OutputFormat format, const StepStart& start) {
    // Step and round count from 0 in StepStart and are shown from 1, so the first step of the
    // first round prints as 1 and 1 in each format.
    const QString step = QString::number(start.step + 1);
    const QString round = QString::number(start.round + 1);
    switch (format) {
        case OutputFormat::Text:
            // The total of rounds is shown just when one is set: "kolo 3/10" with ten rounds,
            // "kolo 3" without a limit. The leading time is rounded to milliseconds, while the
            // lateness at the end keeps its microseconds.
            return actualStart(start).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                   QStringLiteral("  krok ") + step + QLatin1Char('/') +
                   QString::number(start.steps) + QStringLiteral("  kolo ") + round +
                   (start.rounds ? QLatin1Char('/') + QString::number(*start.rounds) : QString()) +
                   QStringLiteral("  napětí ") + volts(start.codes.voltageCode, ',') +
                   QStringLiteral(" V  proudová pojistka ") +
                   amperes(start.codes.currentCode, ',') + QStringLiteral(" A  plán ") +
                   start.planned.toString(QStringLiteral("HH:mm:ss.zzz")) +
                   QStringLiteral("  zpoždění ") + milliseconds(start.lateMicros, ',') +
                   QStringLiteral(" ms\n");
        case OutputFormat::Csv:
            // These fields are times and numbers written with a point, so they go in without
            // csvField.
            return QStringList{isoTime(actualStart(start)),
                               step,
                               round,
                               volts(start.codes.voltageCode),
                               amperes(start.codes.currentCode),
                               isoTime(start.planned),
                               milliseconds(start.lateMicros)}
                       .join(QLatin1Char(',')) +
                   QLatin1Char('\n');
        case OutputFormat::Json:
            // Written by hand so that the numbers keep their decimal digits exactly.
            return QStringLiteral("{\"time\":\"") + isoTime(actualStart(start)) +
                   QStringLiteral("\",\"step\":") + step + QStringLiteral(",\"round\":") + round +
                   QStringLiteral(",\"voltage_v\":") + volts(start.codes.voltageCode) +
                   QStringLiteral(",\"current_limit_a\":") + amperes(start.codes.currentCode) +
                   QStringLiteral(",\"planned_time\":\"") + isoTime(start.planned) +
                   QStringLiteral("\",\"lateness_ms\":") + milliseconds(start.lateMicros) +
                   QStringLiteral("}\n");
    }
    return {};
}

QString settingLine(int voltageCode, int currentCode) {
    // Takes no format: set and off confirm in this one wording, after the supply has confirmed the
    // codes.
    return QStringLiteral("Nastaveno: ") + volts(voltageCode, ',') +
           QStringLiteral(" V, proudová pojistka ") + amperes(currentCode, ',') +
           QStringLiteral(" A\n");
}

}  // namespace zdroj::ctl
