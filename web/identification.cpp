/*
 * Describes the instrument to discovery tools: a VISA resource string, the URL of the
 * identification document and the document itself. The two address builders share hostText, so a
 * host is spelled the same way in both. Their results are meant to be put into an Identity first,
 * which identificationXml then only serializes.
 */
#include "web/identification.h"

#include <QXmlStreamWriter>

namespace zdroj::web {

namespace {

// Covers the IPv4, IPv6 and dual-stack wildcards. A wildcard names no host a client could connect
// to, so it must not reach a resource string.
bool listensEverywhere(const QHostAddress& address) {
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 ||
           address == QHostAddress::Any;
}

QString hostText(const QHostAddress& address) {
    // An IPv4 client of a dual-stack server comes as ::ffff:a.b.c.d; tools want a.b.c.d.
    bool isIpv4 = false;
    // The flag turns true for a plain IPv4 address and for a mapped one alike, so both leave here
    // in dotted form; whatever else comes goes on to the brackets.
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) return QHostAddress(ipv4).toString();
    // The brackets keep the address's own colons apart from the port's: [::1]:80.
    return QLatin1Char('[') + address.toString() + QLatin1Char(']');
}

}  // namespace

QString visaSocketResource(const QHostAddress& listening, quint16 port,
                           const QHostAddress& reachedAt) {
    // A service bound to one address is named by it even when the client came in at another, since
    // it listens nowhere else.
    const QString host = listensEverywhere(listening) ? hostText(reachedAt) : hostText(listening);
    return QStringLiteral("TCPIP::") + host + QStringLiteral("::") + QString::number(port) +
           QStringLiteral("::SOCKET");
}

QString identificationUrl(const QHostAddress& reachedAt, quint16 port) {
    return QStringLiteral("http://") + hostText(reachedAt) + QLatin1Char(':') +
           QString::number(port) + QStringLiteral("/lxi/identification");
}

QByteArray identificationXml(const Identity& identity) {
    QByteArray xml;
    // The writer appends to `xml` through the pointer, so the array must outlive it and is
    // complete only after writeEndDocument().
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("LXIDevice"));
    // writeTextElement escapes markup characters, so the identity's strings go in as they are.
    writer.writeTextElement(QStringLiteral("Manufacturer"),
                            QString::fromStdString(identity.manufacturer));
    writer.writeTextElement(QStringLiteral("Model"), QString::fromStdString(identity.model));
    writer.writeTextElement(QStringLiteral("SerialNumber"),
                            QString::fromStdString(identity.serial));
    writer.writeTextElement(QStringLiteral("FirmwareRevision"),
                            QString::fromStdString(identity.version));
    writer.writeTextElement(QStringLiteral("IdentificationURL"), identity.url);
    // Without a SCPI resource the whole Interface element is left out, rather than written with an
    // empty address.
    if (identity.scpiResource) {
        writer.writeStartElement(QStringLiteral("Interface"));
        writer.writeAttribute(QStringLiteral("InterfaceType"), QStringLiteral("SCPI raw socket"));
        writer.writeTextElement(QStringLiteral("InstrumentAddressString"), *identity.scpiResource);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

}  // namespace zdroj::web
