/*
 * Turns the description of one supply into the messages from which Home Assistant sets up its
 * entities. discoveryMessages() makes the node id and the device block once, lists the entities in
 * a table with the fields peculiar to each, and adds the shared fields, topic and delivery flags
 * in a loop. Two helpers supply the fields of reported values and of setpoints. Their templates
 * read the JSON at PREFIX/state and write the JSON taken at PREFIX/set, so keys and topics must
 * agree with the front-end's.
 */
#include "mqtt/discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "link/protocol.h"
#include "mqtt/state_message.h"

namespace zdroj::mqtt {

namespace {

// A setpoint's number entity: the grid's range and step, its command a string with exactly the
// grid's decimals, which the program reads as typed text (a float slider's 0.30000000000000004
// would be off the grid as a number).
QJsonObject setpoint(const QString& key, const protocol::Scale& scale, const char* unit,
                     const char* deviceClass) {
    // One code is one step of the grid, hence gridValue(1, scale) as the step. In the command
    // template the first arg() fills %1 with the key and the second fills %2 with the decimals:
    // "current" and 2 give {"current": "{{ '%.2f' | format(value | float) }}"}, which sends 0.5 as
    // the string "0.50". The value template yields None while nothing is programmed, instead of
    // failing on a missing member.
    return {{QStringLiteral("min"), 0},
            {QStringLiteral("max"), gridValue(scale.maximumCode, scale)},
            {QStringLiteral("step"), gridValue(1, scale)},
            {QStringLiteral("mode"), QStringLiteral("box")},
            {QStringLiteral("unit_of_measurement"), QLatin1String(unit)},
            {QStringLiteral("device_class"), QLatin1String(deviceClass)},
            {QStringLiteral("value_template"),
             QStringLiteral("{{ value_json.programmed.%1 if value_json.programmed else None }}")
                 .arg(key)},
            {QStringLiteral("command_template"),
             QStringLiteral("{\"%1\": \"{{ '%.%2f' | format(value | float) }}\"}")
                 .arg(key)
                 .arg(scale.decimals)}};
}

// Reads the `reported` part of the state, where setpoint() reads `programmed`, so a sensor and a
// number entity with the same key can differ. `decimals` affects only how Home Assistant displays
// the value.
QJsonObject reading(const QString& key, const char* unit, const char* deviceClass, int decimals) {
    return {
        {QStringLiteral("unit_of_measurement"), QLatin1String(unit)},
        {QStringLiteral("device_class"), QLatin1String(deviceClass)},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("suggested_display_precision"), decimals},
        {QStringLiteral("value_template"),
         QStringLiteral("{{ value_json.reported.%1 if value_json.reported else None }}").arg(key)}};
}

}  // namespace

// The id must stay the same from run to run, since Home Assistant recognises the device and its
// entities by it. Without a serial, the prefix "zdroj/ZD1" gives "zdroj_zdroj_ZD1".
QString discoveryNodeId(const DiscoveredSupply& supply) {
    QString id = QStringLiteral("zdroj_") +
                 (supply.serial.empty() ? supply.prefix : QString::fromStdString(supply.serial));
    // isLetterOrNumber() also accepts letters such as "ř", so the test below 128 is what limits
    // the id to ASCII. An underscore fails the test too and is replaced by itself.
    for (QChar& c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-')) c = u'_';
    return id;
}

std::vector<MqttMessage> discoveryMessages(const DiscoveredSupply& supply) {
    const QString node = discoveryNodeId(supply);
    const QString name =
        QStringLiteral("Zdroj ") +
        (supply.serial.empty() ? supply.prefix : QString::fromStdString(supply.serial));
    // The same block goes into every config; its shared identifier is what makes Home Assistant
    // group the entities under one device.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{node}},
        {QStringLiteral("name"), name},
        {QStringLiteral("model"), QStringLiteral("Laboratorní zdroj 0-24 V, 0-2 A")},
        {QStringLiteral("sw_version"), QString::fromStdString(supply.version)}};
    const QString state = supply.prefix + QStringLiteral("/state");

    // `own` holds just the fields peculiar to the entity; the loop below copies it and adds the
    // rest.
    struct Entity {
        const char* component;
        const char* objectId;
        const char* name;
        QJsonObject own;
    };
    // An `objectId` is part of both the config's topic and the unique id. Changing one makes a new
    // entity in Home Assistant, while the broker still retains the config under the old topic.
    const Entity entities[] = {
        {"sensor", "voltage", "Napětí", reading(QStringLiteral("voltage"), "V", "voltage", 1)},
        {"sensor", "current_limit", "Proudová pojistka",
         reading(QStringLiteral("current"), "A", "current", 2)},
        {"binary_sensor",
         "fuse",
         "Pojistka vypadla",
         {{QStringLiteral("device_class"), QStringLiteral("problem")},
          {QStringLiteral("value_template"),
           QStringLiteral("{{ 'ON' if value_json.fuseTripped else 'OFF' }}")}}},
        {"number", "voltage_setpoint", "Nastavené napětí",
         setpoint(QStringLiteral("voltage"), protocol::kVoltage, "V", "voltage")},
        {"number", "current_setpoint", "Nastavená pojistka",
         setpoint(QStringLiteral("current"), protocol::kCurrent, "A", "current")},
        {"button", "off", "Vypnout", {{QStringLiteral("payload_press"), QStringLiteral("off")}}},
    };

    std::vector<MqttMessage> messages;
    for (const Entity& entity : entities) {
        QJsonObject config = entity.own;
        const QString objectId = QLatin1String(entity.objectId);
        // The names carry Czech diacritics and need decoding as UTF-8; the component and object
        // ids are plain ASCII, for which Latin-1 is enough.
        config.insert(QStringLiteral("name"), QString::fromUtf8(entity.name));
        config.insert(QStringLiteral("unique_id"), node + QLatin1Char('_') + objectId);
        config.insert(QStringLiteral("object_id"), node + QLatin1Char('_') + objectId);
        config.insert(QStringLiteral("device"), device);
        config.insert(QStringLiteral("availability_topic"),
                      supply.prefix + QStringLiteral("/availability"));
        // These two words must match the payloads made by MqttFrontEnd::availability(), or the
        // entities would not follow the supply's presence.
        config.insert(QStringLiteral("payload_available"), QStringLiteral("online"));
        config.insert(QStringLiteral("payload_not_available"), QStringLiteral("offline"));
        const QString component = QLatin1String(entity.component);
        // Only these two components send commands: the button to PREFIX/off, the numbers to
        // PREFIX/set.
        if (component == QLatin1String("button") || component == QLatin1String("number")) {
            config.insert(
                QStringLiteral("command_topic"),
                supply.prefix + (component == QLatin1String("button") ? QStringLiteral("/off")
                                                                      : QStringLiteral("/set")));
            config.insert(QStringLiteral("qos"), 1);
        }
        // A button has no state to show, so it gets no state topic.
        if (component != QLatin1String("button"))
            config.insert(QStringLiteral("state_topic"), state);
        MqttMessage message;
        // For the node "zdroj_ZD1" the voltage sensor's topic is
        // homeassistant/sensor/zdroj_ZD1/voltage/config.
        message.topic = QStringLiteral("%1/%2/%3/%4/config")
                            .arg(QLatin1String(kDiscoveryPrefix), component, node, objectId);
        message.payload = QJsonDocument(config).toJson(QJsonDocument::Compact);
        message.qos = 1;
        // Retained, so that a Home Assistant started later still finds the entities.
        message.retain = true;
        messages.push_back(std::move(message));
    }
    return messages;
}

}  // namespace zdroj::mqtt
