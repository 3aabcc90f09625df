/*
 * Checks a --mqtt URL with the broker client's own parser, so that the options and the connection
 * agree on which URLs are valid and which want TLS.
 */
#include "mqtt/mqtt_connection.h"
#include "options/broker_url.h"

namespace zdroj::options {

BrokerUrlCheck checkBrokerUrl(const QString& url) {
    const std::optional<mqtt::BrokerAddress> broker = mqtt::parseBrokerUrl(url);
    if (!broker)
        return {false, QStringLiteral("--mqtt chce mqtt://HOST[:PORT] nebo mqtts://HOST[:PORT] "
                                      "(IPv6 jako [::1]), ne „") +
                           url + QStringLiteral("“.")};
    return {broker->tls, {}};
}

}  // namespace zdroj::options
