#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zdroj::mqtt {

// Where the broker is: mqtt:// on 1883, mqtts:// (TLS) on 8883, unless a port is given.
struct BrokerAddress {
    QString host;
    quint16 port = 1883;
    bool tls = false;
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] ([IPv6] in brackets); nothing for anything else
// (another scheme, a port out of 1-65535, a user, a path, a query).
std::optional<BrokerAddress> parseBrokerUrl(const QString& url);

// "HOST:PORT", an IPv6 host in brackets, as the lines about the broker name it.
QString brokerName(const BrokerAddress& broker);

struct MqttMessage {
    QString topic;
    QByteArray payload;
    int qos = 1;
    bool retain = false;
};

struct ConnectionSettings {
    BrokerAddress broker;
    std::optional<QString> caFile;  // mqtts: the CA to check the broker against (else the system's)
    std::optional<QString> user;
    std::optional<QString> password;
    QString clientId;  // unique per program: the broker drops an older client of the same id
    MqttMessage will;  // published by the broker when the connection dies (retained "offline")
};

class BrokerSession;

// One connection to the broker, kept up in the background: libmosquitto runs on a thread of its
// own, so that a slow, stalled or absent broker never holds up the event loop, and what it
// hears reaches the loop queued. It tells one Czech line when the broker goes or refuses and one
// when it is back, never one per retry, and retries with a backoff for as long as it lives.
class MqttConnection : public QObject {
    Q_OBJECT
  public:
    using Tell = std::function<void(const QString& line)>;  // a Czech line for standard error

    MqttConnection(ConnectionSettings settings, Tell tell, QObject* parent = nullptr);
    ~MqttConnection() override;  // stops without publishing anything (the broker says the will)

    void start();  // connects in the background; reconnects with a backoff; never waits
    bool isConnected() const;
    void publish(MqttMessage message);                 // dropped while not connected
    void subscribe(QString topicFilter, int qos = 1);  // kept, and made again on every connect
    // For the program's end: publishes `last` (the retained "offline") and disconnects, waiting for
    // both at most `bound`, so that a clean end tells the broker what the will would. Where the
    // broker did not confirm `last` in time, the connection is dropped instead (within 100 ms
    // more), so that the broker still says the will. Nothing is received or told after it.
    void stop(std::optional<MqttMessage> last,
              std::chrono::milliseconds bound = std::chrono::milliseconds(500));

  signals:
    void connected();  // each (re)connect, subscriptions made: publish the retained messages again
    void disconnected();
    void received(QString topic, QByteArray payload);  // on the loop's thread

  private:
    Tell tell_;
    std::shared_ptr<BrokerSession> session_;
};

}  // namespace zdroj::mqtt
