#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// The one reading of the programs' command lines: zdroj, zdroj-demo and zdroj-ctl take the
// shared options below by the same rules, and zdroj-ctl adds its own. An unknown option, a
// missing or empty value and a value given to a flag are all usage errors, told in Czech.
namespace zdroj::options {

// A TCP address as an option names it: HOST:PORT, [IPv6]:PORT or localhost:PORT.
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

// What every program takes, the window's programs and zdroj-ctl alike. A build without the page
// refuses --http and --http-token-file as a bad command line.
inline constexpr Option kSharedOptions[] = {
    {"serial", "SERIAL", Kind::Text},
    {"listen", "HOST:PORT", Kind::Address},
    {"http", "HOST:PORT", Kind::Address},
    {"http-token-file", "FILE", Kind::Text},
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

}  // namespace zdroj::options
