// A build without the broker's client (Windows): --mqtt is refused, whatever it names.
#include "options/broker_url.h"

namespace zdroj::options {

BrokerUrlCheck checkBrokerUrl(const QString&) {
    return {false, QStringLiteral("--mqtt: tato sestava programu MQTT neumí (jen ta pro Linux).")};
}

}  // namespace zdroj::options
