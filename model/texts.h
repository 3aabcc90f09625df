#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "link/diagnostics.h"

// Every Czech text that more than one front-end shows, and every line that tells the user why
// the supply could not be opened or was lost. The link hands over data; this says it in words.
namespace zdroj::texts {

// The application's title: the task bar's text and the caption of the boxes for a failed start
// and a lost supply. It says 30 V where the window's caption ("Laboratorní zdroj 0-24V a 0-2A",
// in the window's description) says 24 V: the program was named for a 30 V supply and kept the
// name when the supply it drives became a 24 V one; both are what users know it by.
QString applicationTitle();
// The caption of the box for a failed setting, the name of the supply's maker, unlike the
// application's title: that box speaks for the supply, which did not answer.
QString failedSetCaption();

QString notConnected();        // no supply could be opened, or it was lost
QString communicationError();  // a wrong or missing echo
QString supplyInUse();         // the supply is there, but another program holds it
QString noAudioOutput();       // the alarm has nowhere to sound
QString driverMissing();       // the bridge maker's driver is not on this PC

// Why no supply was opened: one line per device found, with its ids, bus and device number, its
// product string (or why it could not be read) and why it was not taken; or one line saying that
// no FTDI device is attached. For standard error.
QStringList openDiagnostics(const std::vector<FoundDevice>& found, const std::string& description);
// How the supply was lost. For standard error.
QString lossLine(SupplyLoss loss);

// Two supplies on one bench, for standard error: the serial asked for is not among the supplies
// found (naming those found), and the first was taken among several (naming the others and the
// option that picks one); nothing when there were no others or a serial was asked for, since
// the supply named is no pick among several.
QString serialNotFound(const std::string& asked, const std::vector<FoundDevice>& found);
std::optional<QString> otherSupplies(const std::vector<FoundDevice>& found,
                                     const std::optional<std::string>& serial);
// Every line that says why no supply was opened: the devices' lines, and with a serial asked for
// that no supply carries, the line naming the serials there; without the driver, that line alone.
QStringList openFailureLines(const std::vector<FoundDevice>& found, OpenFailure reason,
                             const std::optional<std::string>& serial);
// A supply's USB serial as the lines name it: quoted, or "bez sériového čísla".
QString serialText(const std::optional<std::string>& serial);
// One device of a survey (zdroj-ctl list): its ids, bus and device number, product string and
// serial, and whether it can be used or why not.
QString surveyLine(const FoundDevice& device);
// No FTDI device attached at all, as a survey finds it.
QString noFtdiDevice();
// Why a surveyed device cannot be used, in a word for programs: "" when it can, otherwise
// "other-product", "no-permission", "in-use" or "failed".
QString surveyReason(const FoundDevice& device);

// Why zdroj-ctl could not write its standard output, from the write's errno.
QString outputFailed(int error);

// A command line's usage errors; `option` is written as given ("--serial", "-x").
QString unknownOption(const QString& option);
QString missingValue(const QString& option);   // also for an empty value
QString valueNotTaken(const QString& option);  // --demo=1
QString badAddress(const QString& option, const QString& given);
QString extraArgument(const QString& word);

// The SCPI service's lines for standard error; `address` is host:port.
QString scpiListening(const QString& address);
// Why a server could not listen, as the front-ends tell it (Qt's own words are English).
enum class ListenFailure {
    AddressInUse,         // another program listens there
    AccessDenied,         // a port below 1024 without the right to it
    AddressNotAvailable,  // an address that is not this computer's
    Unsupported,          // e.g. IPv6 where the computer has none
    Other,
};
QString scpiCannotListen(const QString& address, ListenFailure why);
QString scpiReachableFromOutside();
QString scpiClientRefused(const QString& address, int most);
// The clients refused after that line within the same second, told as one line when the second
// ends, so that a flood of connections writes one line a second and not one each.
QString scpiClientsRefused(int count, const QString& lastAddress, int most);

// The web page's service: its lines for standard error, beside the SCPI service's (the page's
// own sentences are web/page_texts.h).
QString httpListening(const QString& address);
QString httpCannotListen(const QString& address, ListenFailure why);
QString httpReachableFromOutside(bool withToken);
// Why the page's service refused a client before any of its routes saw it.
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
// As scpiClientRefused and scpiClientsRefused, for the page's service: `why` says the last
// refusal's reason.
QString httpClientRefused(const QString& address, HttpRefusal why);
QString httpClientsRefused(int count, const QString& lastAddress, HttpRefusal lastWhy);
// A build without the page: --http and --http-token-file are a bad command line.
QString webPageNotInBuild();

// The announcement on the local network (mDNS), for standard error: the services are out under
// `name`, or they are not, with Avahi's reason; `noDaemon` when no Avahi daemon could be reached.
QString announced(const QString& name);
QString notAnnounced(bool noDaemon, const QString& why);

}  // namespace zdroj::texts
