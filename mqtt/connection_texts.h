#pragma once

#include <QString>

namespace zdroj::texts {

// The broker connection's lines for standard error, one per change of its state; `broker` is
// "HOST:PORT". libmosquitto's own words are English, so the reasons are said here.
QString brokerConnected(const QString& broker);
// The connection could not be made or was lost: `mosquittoError` is libmosquitto's code, and
// `systemError` the errno behind it where that code is MOSQ_ERR_ERRNO.
QString brokerUnreachable(const QString& broker, int mosquittoError, int systemError);
// The broker answered the login with a refusal: `connackCode` is MQTT 3.1.1's return code.
QString brokerRefused(const QString& broker, int connackCode);
// The TLS handshake failed; `certificateRejected` when the broker's certificate did not verify.
QString brokerTlsFailed(const QString& broker, bool certificateRejected);
// The connection could not even be set up (a CA file that cannot be read, no memory).
QString brokerSetupFailed(const QString& broker, const QString& what);

}  // namespace zdroj::texts
