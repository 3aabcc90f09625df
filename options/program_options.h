#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string>

#include "link/simulated_supply.h"

// The one reading of the programs' command lines: zdroj, zdroj-demo and zdroj-ctl take the
// shared options below by the same rules, and zdroj-ctl adds its own. An unknown option, a
// missing or empty value and a value given to a flag are all usage errors, told in Czech.
namespace zdroj::options {

// A TCP address as an option names it: HOST:PORT, [IPv6]:PORT or localhost:PORT.
// Where zdroj-ctl serve listens for SCPI when --listen names no address.
inline constexpr quint16 kDefaultScpiPort = 5025;  // SCPI over raw TCP, as LXI instruments offer it

struct HostPort {
    QHostAddress host;
    quint16 port = 0;  // 0: any free port
};
// An IPv4 or IPv6 address (IPv6 in brackets) or "localhost", a colon and a port 0-65535 in
// ASCII digits; nothing for anything else.
std::optional<HostPort> parseHostPort(const QString& text);
// host:port as a user writes it, IPv6 in brackets.
QString hostPortText(const QHostAddress& host, quint16 port);

enum class Kind {
    Flag,     // no value
    Text,     // any value that is not empty
    Address,  // HOST:PORT, checked by parseHostPort
};

struct Option {
    const char* name;       // without the leading dashes
    const char* valueName;  // as the help and the errors name the value; nullptr for a flag
    Kind kind;
};

// What every program takes, the window's programs and zdroj-ctl alike; the real supply refuses
// --demo-load.
inline constexpr Option kSharedOptions[] = {
    {"serial", "SERIAL", Kind::Text},     {"listen", "HOST:PORT", Kind::Address},
    {"http", "HOST:PORT", Kind::Address}, {"http-token-file", "FILE", Kind::Text},
    {"demo-load", "OHMS", Kind::Text},    {"power-on", "VOLTS,AMPS", Kind::Text},
    {"mqtt", "URL", Kind::Text},          {"mqtt-ca", "FILE", Kind::Text},
    {"mqtt-user", "NAME", Kind::Text},    {"mqtt-password-file", "FILE", Kind::Text},
    {"mqtt-topic", "PREFIX", Kind::Text},
};

// A command line as read: the options given, their values and the other words.
struct ParsedOptions {
    QStringList names;                   // each option given, once, in the order given
    QHash<QString, QString> values;      // the last value of each option with a value
    QHash<QString, HostPort> addresses;  // the same, read, for Kind::Address
    QStringList positional;              // the words that are no option, in order

    bool isSet(const QString& name) const { return names.contains(name); }
    QString value(const QString& name) const { return values.value(name); }
    std::optional<HostPort> address(const QString& name) const;
};

struct ParsedOrError {
    std::optional<ParsedOptions> options;
    QString error;  // in Czech, for standard error, when there are no options
};

// Reads `arguments` (the program's name first) with the shared options and `own` besides. A word
// that is a negative number ("-1", "-0,5") is a word, not an option. `own` may name "h" for a
// short option.
ParsedOrError parse(const QStringList& arguments, std::span<const Option> own = {});

// Whether the words (the program's name first) ask for the help or the version: "-h", "--help"
// or "--version" before any "--". Read before a window program makes its application, which
// needs a display, so that these two answer anywhere.
bool asksForHelp(const QStringList& arguments);
bool asksForVersion(const QStringList& arguments);

// The simulated supply's load when --demo-load names none.
inline constexpr double kDefaultDemoLoadOhms = SimulatedSupply::kDefaultLoadOhms;
// The loads --demo-load takes, in ohms.
inline constexpr double kLeastDemoLoadOhms = 0.1;
inline constexpr double kGreatestDemoLoadOhms = 1'000'000.0;

// Which supply a program drives: zdroj the real one, zdroj-demo the simulated one, zdroj-ctl the
// one its --demo chooses.
enum class Supply { Real, Simulated, ByDemoOption };

// The lab's MQTT broker as the --mqtt options name it, checked: the URL is one this build
// reaches (mqtt:// or mqtts://), the CA only for mqtts://, the user and the password file
// together.
struct MqttOptions {
    QString url;
    std::optional<QString> caFile;
    std::optional<QString> user;
    std::optional<QString> passwordFile;  // read by the host before the supply is opened
    std::optional<QString> topicPrefix;   // nothing: zdroj/ and the serial (or the host name)
};

// A program's command line, read once: what the shared options ask for, checked, and the words
// and options a program adds on top (zdroj-ctl's own), as parsed.
struct ProgramOptions {
    std::optional<std::string> serial;  // the USB serial of the supply to open; nothing: the first
    std::optional<HostPort> listen;     // SCPI
    std::optional<HostPort> http;       // the page
    std::optional<QString> httpTokenFile;
    // What the page's power port (labgrid's) sets for "on"; nothing: the last setting not off.
    std::optional<Codes> powerOn;
    std::optional<MqttOptions> mqtt;             // the lab's broker
    bool demo = false;                           // the simulated supply
    double demoLoadOhms = kDefaultDemoLoadOhms;  // its load
    ParsedOptions parsed;
};

struct ProgramOptionsOrError {
    std::optional<ProgramOptions> options;
    QString error;  // in Czech, for standard error, when there are no options
};

// Reads `arguments` as parse() does and checks what the shared options ask for together:
// --http-token-file and --power-on belong to --http (--power-on: VOLTS,AMPS as zdroj-ctl set
// reads them, above 0 V; with a decimal comma the two go apart by ';': 12,3;1,5),
// --demo-load to the simulated supply, its load to
// kLeastDemoLoadOhms..kGreatestDemoLoadOhms (a decimal point or comma), the --mqtt-* options to
// --mqtt as MqttOptions says. `own` as for parse();
// with Supply::ByDemoOption it names "demo".
ProgramOptionsOrError readProgramOptions(const QStringList& arguments, Supply supply,
                                         std::span<const Option> own = {});

}  // namespace zdroj::options
