// A process that holds one broker connection until it is killed: its will is retained
// "offline" on TOPIC, and once connected it publishes retained "online" there and says
// "connected" on standard output.
#include <QCoreApplication>
#include <cstdio>

#include "mqtt/mqtt_connection.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: mqtt_connection_holder PORT TOPIC\n");
        return 2;
    }
    using zdroj::mqtt::MqttMessage;
    const QString topic = arguments[2];
    zdroj::mqtt::ConnectionSettings settings;
    settings.broker.host = QStringLiteral("127.0.0.1");
    settings.broker.port = quint16(arguments[1].toUInt());
    settings.clientId = QStringLiteral("holder-%1").arg(QCoreApplication::applicationPid());
    settings.will = MqttMessage{topic, "offline", 1, true};
    zdroj::mqtt::MqttConnection connection(settings, [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    });
    QObject::connect(&connection, &zdroj::mqtt::MqttConnection::connected, [&] {
        connection.publish(MqttMessage{topic, "online", 1, true});
        std::printf("connected\n");
        std::fflush(stdout);
    });
    connection.start();
    return application.exec();
}
