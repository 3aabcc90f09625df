/*
 * Puts the state of the broker connection into one Czech sentence each. The public functions take
 * the broker's name and raw codes, and the private lookups turn those codes into the short reason
 * shown in parentheses. A libmosquitto code can lead on to the errno lookup, while login refusals
 * have a table of their own. Nothing is kept between calls, so their order does not matter.
 */
#include "mqtt/connection_texts.h"

#include <mosquitto.h>

#include <cerrno>

namespace zdroj::texts {

namespace {

// Errors that mean the same to the reader share one wording. An errno without an entry keeps its
// number, so 13 gives "chyba systému č. 13" and can still be looked up.
QString systemReason(int error) {
    switch (error) {
        case ECONNREFUSED:
            return QStringLiteral("spojení odmítnuto");
        case ETIMEDOUT:
            return QStringLiteral("neodpověděl včas");
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
            return QStringLiteral("síť k němu nevede");
        case ECONNRESET:
        case EPIPE:
            return QStringLiteral("spojení přerušeno");
        case EADDRNOTAVAIL:
            return QStringLiteral("adresa není dostupná");
        default:
            return QStringLiteral("chyba systému č. %1").arg(error);
    }
}

// `systemError` is read only for MOSQ_ERR_ERRNO; with any other code its value has no effect on
// the text.
QString mosquittoReason(int error, int systemError) {
    switch (error) {
        case MOSQ_ERR_ERRNO:
            return systemReason(systemError);
        case MOSQ_ERR_CONN_LOST:
        case MOSQ_ERR_NO_CONN:
            return QStringLiteral("spojení přerušeno");
        case MOSQ_ERR_KEEPALIVE:
            return QStringLiteral("přestal odpovídat");
        case MOSQ_ERR_EAI:
            return QStringLiteral("jméno počítače nenalezeno");
        case MOSQ_ERR_PROTOCOL:
            return QStringLiteral("odpověď mimo protokol MQTT");
        case MOSQ_ERR_NOMEM:
            return QStringLiteral("nedostatek paměti");
        default:
            return QStringLiteral("chyba libmosquitto č. %1").arg(error);
    }
}

// These are the return codes of MQTT 3.1.1, not those of MQTT 5. Code 0 means an accepted login
// and has no wording here: it would come out as "kód 0".
QString connackReason(int code) {
    switch (code) {
        case 1:
            return QStringLiteral("nepodporuje MQTT 3.1.1");
        case 2:
            return QStringLiteral("nepřijal identifikátor klienta");
        case 3:
            return QStringLiteral("služba brokera není k dispozici");
        // Brokers answer a wrong password with either (mosquitto with "not authorized").
        case 4:
        case 5:
            return QStringLiteral("špatné jméno nebo heslo");
        default:
            return QStringLiteral("kód %1").arg(code);
    }
}

}  // namespace

QString brokerConnected(const QString& broker) {
    return QStringLiteral("MQTT: spojení s brokerem %1 navázáno.").arg(broker);
}

QString brokerUnreachable(const QString& broker, int mosquittoError, int systemError) {
    // Both values go in with one arg() call, so a percent sign within the first is not taken for
    // the place of the second.
    return QStringLiteral("MQTT: broker %1 nedostupný (%2), zkouším znovu.")
        .arg(broker, mosquittoReason(mosquittoError, systemError));
}

QString brokerRefused(const QString& broker, int connackCode) {
    return QStringLiteral("MQTT: broker %1 odmítl přihlášení (%2), zkouším znovu.")
        .arg(broker, connackReason(connackCode));
}

// A false `certificateRejected` covers every other TLS failure, which gets the general reason.
QString brokerTlsFailed(const QString& broker, bool certificateRejected) {
    return QStringLiteral("MQTT: spojení TLS s brokerem %1 selhalo (%2), zkouším znovu.")
        .arg(broker, certificateRejected
                         ? QStringLiteral("jeho certifikát nelze ověřit certifikační autoritou")
                         : QStringLiteral("chyba TLS"));
}

// `what` is inserted as it stands and the full stop follows it, so it should be a phrase without
// one of its own.
QString brokerSetupFailed(const QString& broker, const QString& what) {
    return QStringLiteral("MQTT: spojení s brokerem %1 nelze připravit: %2.").arg(broker, what);
}

}  // namespace zdroj::texts
