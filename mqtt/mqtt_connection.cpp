/*
 * Reads and names broker addresses, and gives the background session a QObject face.
 * MqttConnection passes its calls on to a shared BrokerSession, and what the session reports comes
 * back through handlers as signals or as lines for `tell_`. Because those handlers point at this
 * object, each way of ending the connection detaches the receiver before it stops the session.
 */
#include "mqtt/mqtt_connection.h"

#include <QHostAddress>
#include <QRegularExpression>

#include "mqtt/broker_session.h"

namespace zdroj::mqtt {

std::optional<BrokerAddress> parseBrokerUrl(const QString& url) {
    // The groups are the scheme, a bracketed address, a name and the port. The anchors make the
    // whole text fit, so a user, path or query fails the match.
    static const QRegularExpression form(
        QStringLiteral(
            "^(mqtts?)://(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+))(?::([0-9]{1,5}))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(url);
    if (!match.hasMatch()) return std::nullopt;
    BrokerAddress address;
    address.tls = match.captured(1).compare(QStringLiteral("mqtts"), Qt::CaseInsensitive) == 0;
    address.port = address.tls ? 8883 : 1883;
    if (match.hasCaptured(2)) {
        const QHostAddress ip(match.captured(2));
        if (ip.protocol() != QAbstractSocket::IPv6Protocol) return std::nullopt;
        address.host = match.captured(2);
    } else {
        address.host = match.captured(3);
        // A name's labels neither start nor end with a dot or a hyphen.
        if (address.host.startsWith(u'.') || address.host.endsWith(u'.') ||
            address.host.startsWith(u'-') || address.host.contains(QStringLiteral("..")))
            return std::nullopt;
    }
    if (match.hasCaptured(4)) {
        const int port = match.captured(4).toInt();
        // Five digits fit an int, so the range is checked before narrowing; 65536 would otherwise
        // become port 0.
        if (port < 1 || port > 65535) return std::nullopt;
        address.port = quint16(port);
    }
    return address;
}

QString brokerName(const BrokerAddress& broker) {
    // Only an IPv6 host contains a colon. "::1" on port 1883 becomes "[::1]:1883", which keeps the
    // port distinguishable.
    const QString host =
        broker.host.contains(u':') ? QStringLiteral("[%1]").arg(broker.host) : broker.host;
    return QStringLiteral("%1:%2").arg(host).arg(broker.port);
}

MqttConnection::MqttConnection(ConnectionSettings settings, Tell tell, QObject* parent)
    : QObject(parent), tell_(std::move(tell)) {
    // The lambdas hold a bare `this`, which is valid only until the destructor calls
    // forgetReceiver().
    BrokerSession::Handlers handlers{
        .tell =
            [this](const QString& line) {
                if (tell_) tell_(line);
            },
        .connected = [this] { emit connected(); },
        .disconnected = [this] { emit disconnected(); },
        .received = [this](const QString& topic,
                           const QByteArray& payload) { emit received(topic, payload); },
    };
    session_ = std::make_shared<BrokerSession>(std::move(settings), this, std::move(handlers));
}

MqttConnection::~MqttConnection() {
    session_->forgetReceiver();
    // A zero bound and no last message: destruction does not wait for a confirmation. After an
    // explicit stop() this is a second stop of the same session, which it has to accept.
    session_->stop(std::nullopt, std::chrono::milliseconds(0));
}

void MqttConnection::start() { session_->start(); }

bool MqttConnection::isConnected() const { return session_->isConnected(); }

void MqttConnection::publish(MqttMessage message) { session_->publish(message); }

void MqttConnection::subscribe(QString topicFilter, int qos) {
    session_->subscribe(topicFilter, qos);
}

void MqttConnection::stop(std::optional<MqttMessage> last, std::chrono::milliseconds bound) {
    // Detached first, so that the disconnect caused by the stop posts no signal or line.
    session_->forgetReceiver();
    session_->stop(last, bound);
}

}  // namespace zdroj::mqtt
