#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>
#include <string>

namespace zdroj::web {

// Who the instrument is, for instrument tools that read an identification document over HTTP.
struct Identity {
    std::string manufacturer;
    std::string model;
    std::string serial;  // as *IDN? names it: "0" for a supply without a serial string
    std::string version;
    // The SCPI socket's VISA resource string; nothing when no SCPI service listens.
    std::optional<QString> scpiResource;
    QString url;  // where this document is read
};

// The identity as XML, UTF-8: Manufacturer, Model, SerialNumber, FirmwareRevision, and the SCPI
// socket as an Interface's InstrumentAddressString.
QByteArray identificationXml(const Identity& identity);

// The SCPI socket as a VISA resource, TCPIP::HOST::PORT::SOCKET. A service listening on every
// address is named by the address its client reached this computer at (the web socket's own
// end), which the client can reach the SCPI service at too.
QString visaSocketResource(const QHostAddress& listening, quint16 port,
                           const QHostAddress& reachedAt);
// Where the identification document is read, as the client reached it: the web socket's own
// address and port.
QString identificationUrl(const QHostAddress& reachedAt, quint16 port);

}  // namespace zdroj::web
