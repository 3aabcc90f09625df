#pragma once

#include <QString>

// Whether a --mqtt URL names a broker that this build reaches. CMake picks the file that
// implements it: the broker's client where the build has one, a refusal where it has none.
namespace zdroj::options {

struct BrokerUrlCheck {
    bool tls = false;  // mqtts://
    QString refusal;   // in Czech, for standard error; empty when the URL is taken
};
BrokerUrlCheck checkBrokerUrl(const QString& url);

}  // namespace zdroj::options
