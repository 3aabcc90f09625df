/*
 * Turns one reading of the supply into the JSON published over MQTT. stateMessage() serialises
 * what stateObject() builds, which takes the voltage and current pairs from valuesJson() and their
 * numbers from gridValue(). Nothing is kept between calls, so the result depends on the reading
 * alone.
 */
#include "mqtt/state_message.h"

#include <QJsonDocument>
#include <QString>

#include "link/protocol.h"

namespace zdroj::mqtt {

namespace {

QJsonValue valuesJson(const std::optional<Codes>& codes) {
    if (!codes) return QJsonValue::Null;
    return QJsonObject{
        {QStringLiteral("voltage"), gridValue(codes->voltageCode, protocol::kVoltage)},
        {QStringLiteral("current"), gridValue(codes->currentCode, protocol::kCurrent)}};
}

}  // namespace

// Goes through the decimal text because parsing it gives the nearest double, while arithmetic can
// land beside it, as 3 * 0.1 gives 0.30000000000000004.
double gridValue(int code, const protocol::Scale& scale) {
    return QString::fromStdString(protocol::codeText(code, scale)).toDouble();
}

QJsonObject stateObject(const web::MetricsReading& reading) {
    // The converter runs on a present value; without one the key stays, holding null, so templates
    // find the same keys in each message. Counts and times become doubles, exact for whole numbers
    // up to 2^53.
    const auto orNull = [](const auto& value, auto convert) {
        return value ? QJsonValue(convert(*value)) : QJsonValue(QJsonValue::Null);
    };
    return {
        {QStringLiteral("serial"), reading.serial.empty()
                                       ? QJsonValue()
                                       : QJsonValue(QString::fromStdString(reading.serial))},
        {QStringLiteral("fuseTripped"), reading.fuseTripped},
        {QStringLiteral("reported"), valuesJson(reading.reported)},
        {QStringLiteral("programmed"), valuesJson(reading.programmed)},
        {QStringLiteral("lockOwner"),
         orNull(reading.lockOwner,
                [](const std::string& owner) { return QString::fromStdString(owner); })},
        {QStringLiteral("sequenceStep"),
         reading.sequence
             ? orNull(reading.sequence->step, [](std::uint64_t step) { return double(step); })
             : QJsonValue()},
        {QStringLiteral("watchdog"),
         QJsonObject{{QStringLiteral("armed"), reading.watchdogArmed},
                     {QStringLiteral("delaySeconds"), double(reading.watchdogDelaySeconds)},
                     {QStringLiteral("tripped"), reading.watchdogTripped}}},
        {QStringLiteral("lastPollMs"),
         orNull(reading.lastPollMs, [](std::int64_t ms) { return double(ms); })},
    };
}

QByteArray stateMessage(const web::MetricsReading& reading) {
    return QJsonDocument(stateObject(reading)).toJson(QJsonDocument::Compact);
}

}  // namespace zdroj::mqtt
