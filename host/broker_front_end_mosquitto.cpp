#include <QCoreApplication>
#include <QSysInfo>
#include <optional>
#include <utility>

#include "host/broker_front_end.h"
#include "model/supply_model.h"
#include "mqtt/mqtt_connection.h"
#include "mqtt/mqtt_front_end.h"
#include "web/setting_gate.h"

namespace zdroj::host {

struct BrokerFrontEnd::Client {
    options::MqttOptions options;
    std::optional<QString> password;
    // In the order they are made; the front-end stands on the connection.
    std::optional<mqtt::MqttConnection> connection;
    std::optional<mqtt::MqttFrontEnd> frontEnd;
};

BrokerFrontEnd::BrokerFrontEnd(Tell tell, std::string version)
    : tell_(std::move(tell)), version_(std::move(version)) {}

BrokerFrontEnd::~BrokerFrontEnd() { close(); }

bool BrokerFrontEnd::prepare(const std::optional<options::MqttOptions>& options) {
    if (!options) return true;
    auto client = std::make_unique<Client>();
    client->options = *options;
    if (options->passwordFile) {
        // The page's token file rules: the password is worth only while nobody else reads it.
        web::TokenOrError read =
            web::readTokenFile(*options->passwordFile, QStringLiteral("--mqtt-password-file"));
        if (!read.token) {
            tell_(read.error);
            return false;
        }
        client->password = QString::fromStdString(*read.token);
    }
    client_ = std::move(client);
    return true;
}

void BrokerFrontEnd::serve(SupplyModel& model) {
    if (!client_ || client_->connection) return;
    Client& client = *client_;
    const QString prefix = client.options.topicPrefix.value_or(
        mqtt::MqttFrontEnd::defaultPrefix(model.serialNumber()));
    mqtt::ConnectionSettings settings;
    // The options took the URL already.
    settings.broker = mqtt::parseBrokerUrl(client.options.url).value_or(mqtt::BrokerAddress{});
    settings.caFile = client.options.caFile;
    settings.user = client.options.user;
    settings.password = client.password;
    // Unique per program: the broker would drop an older client of the same id.
    settings.clientId = QStringLiteral("zdroj-%1-%2")
                            .arg(QSysInfo::machineHostName())
                            .arg(QCoreApplication::applicationPid());
    settings.will = mqtt::MqttFrontEnd::availability(prefix, false);
    client.connection.emplace(std::move(settings), tell_);
    client.frontEnd.emplace(*client.connection, prefix, tell_, version_);
    client.frontEnd->serve(model);
    client.connection->start();
}

void BrokerFrontEnd::close() {
    if (!client_ || !client_->connection) return;
    Client& client = *client_;
    const QString prefix = client.frontEnd->prefix();
    client.frontEnd->close();
    // What the will would say, told by the program itself at a clean end.
    client.connection->stop(mqtt::MqttFrontEnd::availability(prefix, false));
    client.frontEnd.reset();
    client.connection.reset();
    client_.reset();
}

}  // namespace zdroj::host
