#pragma once

#include <QString>

// The SCPI service's lines for standard error; `address` is host:port.
namespace zdroj::texts {

QString scpiListening(const QString& address);
// Why a server could not listen, as the front-ends tell it (Qt's own words are English).
enum class ListenFailure {
    AddressInUse,         // another program listens there
    AccessDenied,         // a port below 1024 without the right to it
    AddressNotAvailable,  // an address that is not this computer's
    Unsupported,          // e.g. IPv6 where the computer has none
    Other,
};
// The reason alone, for any server's line (the page's too).
QString listenFailureText(ListenFailure why);
QString scpiCannotListen(const QString& address, ListenFailure why);
QString scpiReachableFromOutside();
QString scpiClientRefused(const QString& address, int most);
// The clients refused after that line within the same second, told as one line when the second
// ends, so that a flood of connections writes one line a second and not one each.
QString scpiClientsRefused(int count, const QString& lastAddress, int most);
// A connection closed because it showed an HTTP line (a web page's request, sent by a browser).
QString scpiHttpClosed(const QString& address);
// Those closed after that line within the same second, as one line when the second ends.
QString scpiHttpsClosed(int count, const QString& lastAddress);
// "odmítnuti další 3 klienti, naposledy z …": the count in those lines, for any server's.
QString moreClientsRefused(int count, const QString& lastAddress);

}  // namespace zdroj::texts
