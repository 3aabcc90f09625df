#pragma once

#include <QString>

#include "scpi/texts.h"

// The page's HTTP service's lines for standard error; `address` is host:port.
namespace zdroj::texts {

QString httpListening(const QString& address);
// The reasons are the SCPI service's: the same failure is told in the same words.
QString httpCannotListen(const QString& address, ListenFailure why);
QString httpReachableFromOutside(bool withToken);

// Why the service refused a client before any of its routes saw it.
enum class HttpRefusal {
    TooManyConnections,  // all its connections are taken
    TooManyFromAddress,  // that address holds its share of them
    BadRequest,
    BodyTooLarge,
    HeadTooLarge,
    ForeignHost,       // a loopback socket asked by another name
    TransferEncoding,  // a body sent in chunks
    Version,           // neither HTTP/1.0 nor HTTP/1.1
};
// As scpiClientRefused and scpiClientsRefused: one line at once, then one a second with the
// count; `why` says the last refusal's reason.
QString httpClientRefused(const QString& address, HttpRefusal why);
QString httpClientsRefused(int count, const QString& lastAddress, HttpRefusal lastWhy);

}  // namespace zdroj::texts
