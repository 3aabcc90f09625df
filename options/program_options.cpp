/*
 * Reads a command line in two stages and reports the first fault found in Czech. parse() runs
 * QCommandLineParser over the shared and the program's own options and collects names, values,
 * addresses and positional words in ParsedOptions; when the parser fails, refusal() walks the same
 * words again to word the error. readProgramOptions() builds on that result and checks what
 * depends on several options together: the --http, --mqtt and demo groups. The help and version
 * questions bypass both and look at the raw words. No state outlives a call.
 */
#include "options/program_options.h"

#include <QCommandLineParser>
#include <algorithm>
#include <vector>

#include "model/texts.h"
#include "model/typed_code.h"
#include "options/broker_url.h"

namespace zdroj::options {

namespace {

// Either codes or error is filled; the caller tests codes, so each refusal leaves them empty.
struct PowerOnOrError {
    std::optional<Codes> codes;
    QString error;
};

// VOLTS,AMPS; a decimal comma would make three commas of it, so with ';' the two go apart there.
PowerOnOrError readPowerOn(const QString& text) {
    // A single ';' anywhere makes it the separator and leaves commas to the decimals: "12,3;1,5"
    // splits into "12,3" and "1,5", while "12,3,1,5" gives four parts and is refused.
    const QChar separator = text.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    const QStringList parts = text.split(separator);
    if (parts.size() != 2)
        return {std::nullopt, QStringLiteral("--power-on chce NAPĚTÍ,PROUD, např. 12.3,1.5 nebo "
                                             "12,3;1,5, ne „") +
                                  text + QStringLiteral("“.")};
    const TypedCode voltage = readTypedCode(parts[0], kTypedVoltage);
    if (!voltage.ok()) return {std::nullopt, QStringLiteral("--power-on: ") + voltage.refusal};
    const TypedCode current = readTypedCode(parts[1], kTypedCurrent);
    if (!current.ok()) return {std::nullopt, QStringLiteral("--power-on: ") + current.refusal};
    // "On" is what the power port reads as on: a voltage above 0 V.
    if (voltage.code == 0)
        return {std::nullopt, QStringLiteral("--power-on: zapnutý zdroj má napětí nad 0 V.")};
    // The casts keep the low eight bits, so both codes have to lie within 0 to 255 by this point.
    return {Codes{std::uint8_t(voltage.code), std::uint8_t(current.code)}, {}};
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// QCommandLineParser takes every word that starts with '-' for options, so "-1" would be the
// option "1". Such a word is handed to it with this mark in place of its minus, and given back
// as the negative number it is.
constexpr char16_t kNegativeMark = u'\uE000';

// Looks at the start of the word alone: "-1", "-.5" and "-,5" count, "-" and "-x" do not. Whether
// the rest is a valid number is left to whoever reads the value.
bool isNegativeNumber(const QString& word) {
    if (word.size() < 2 || word[0] != QLatin1Char('-')) return false;
    const QChar first = word[1];
    return isAsciiDigit(first) || ((first == QLatin1Char('.') || first == QLatin1Char(',')) &&
                                   word.size() > 2 && isAsciiDigit(word[2]));
}

// Undoes the mark that parse() sets. Words coming back from the parser have to pass through here
// before they are compared, stored or shown, or the private-use character would turn up in place
// of the minus.
QString unmarked(QString word) {
    if (word.startsWith(QChar(kNegativeMark))) word[0] = QLatin1Char('-');
    return word;
}

// Rebuilds an option as messages show it: one letter gets one dash, longer names two, so "-http"
// on the command line is reported as "--http".
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The returned pointer points into the vector, so it is valid as long as the vector lives
// unchanged; null means an unknown name.
const Option* find(const std::vector<Option>& options, QStringView name) {
    const auto it = std::find_if(options.begin(), options.end(), [&](const Option& option) {
        return name == QLatin1String(option.name);
    });
    return it == options.end() ? nullptr : &*it;
}

// "--demo", "--seral" or "-h" as the value of an option that wants one: the value was left out.
bool isOptionWord(const QString& word, const std::vector<Option>& options) {
    if (word.startsWith(QLatin1String("--"))) return true;
    if (!word.startsWith(QLatin1Char('-'))) return false;
    // Without '=', indexOf() gives -1 and left() a negative length, for which QString returns the
    // whole string. So "-h" looks up "h", and "-h=1" looks up "h" as well.
    return find(options, word.mid(1).left(word.indexOf(QLatin1Char('=')) - 1)) != nullptr;
}

// QCommandLineParser tells only in English what it refused; the same walk over the words finds
// the first option that is unknown (named as written), lacks its value or has one it does not
// take.
QString refusal(const QStringList& arguments, const std::vector<Option>& options) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--")) break;
        // A lone "-" is a positional word for the parser too, so it cannot be the fault.
        if (!word.startsWith(QLatin1Char('-')) || word.size() < 2) continue;
        // One dash and two lead to the same name, matching the ParseAsLongOptions mode set in
        // parse().
        const QString body = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = body.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? body : body.left(equals);
        const Option* option = find(options, name);
        if (!option)
            return texts::unknownOption(equals < 0 ? word
                                                   : word.left(word.indexOf(QLatin1Char('='))));
        if (option->kind == Kind::Flag && equals >= 0) return texts::valueNotTaken(dashed(name));
        if (option->kind != Kind::Flag && equals < 0) {
            // The parser misses a value just when the words run out. In "--serial --demo" it takes
            // "--demo" as the serial, and parse() catches that afterwards with isOptionWord().
            if (i + 1 == arguments.size()) return texts::missingValue(dashed(name));
            ++i;  // its value, whatever it looks like
        }
    }
    return texts::unknownOption(arguments.value(1));  // not reached: the parser found a fault
}

// Ohms as --demo-load takes them: digits, with one decimal point or comma between digits.
std::optional<double> parseOhms(const QString& text) {
    // indexOf() gives -1 for an absent sign, so max() picks the one present. With both, as in
    // "1.2,3", the later one splits and "1.2" fails the digit check; "1,000,000" fails through its
    // fraction "000,000".
    const qsizetype separator =
        std::max(text.indexOf(QLatin1Char('.')), text.indexOf(QLatin1Char(',')));
    const QString whole = separator < 0 ? text : text.left(separator);
    const QString fraction = separator < 0 ? QString() : text.mid(separator + 1);
    const auto digits = [](const QString& part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), isAsciiDigit);
    };
    if (!digits(whole) || (separator >= 0 && !digits(fraction))) return std::nullopt;
    const double ohms =
        (whole + (separator < 0 ? QString() : QLatin1Char('.') + fraction)).toDouble();
    if (ohms < kLeastDemoLoadOhms || ohms > kGreatestDemoLoadOhms) return std::nullopt;
    return ohms;
}

// A prefix of MQTT topics that names no wildcard, no broker's own topic ($SYS) and no empty level.
bool isTopicPrefix(const QString& prefix) {
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
        prefix.startsWith(QLatin1Char('$')))
        return false;
    // split() keeps empty parts, so "/lab", "lab/" and "lab//x" are refused, as is an empty
    // prefix, which splits into one empty level.
    const QStringList levels = prefix.split(QLatin1Char('/'));
    return std::none_of(levels.begin(), levels.end(), [](const QString& l) { return l.isEmpty(); });
}

// The --mqtt options together, or why not; nothing at all without any of them.
std::optional<QString> readMqttOptions(const ParsedOptions& parsed,
                                       std::optional<MqttOptions>& mqtt) {
    // Keeps "not given" apart from a value; a value that is there is not empty, since parse()
    // refuses empty ones.
    const auto given = [&](const char* name) -> std::optional<QString> {
        if (!parsed.isSet(QLatin1String(name))) return std::nullopt;
        return parsed.value(QLatin1String(name));
    };
    const std::optional<QString> url = given("mqtt");
    // The returned text is a refusal, so nothing returned means success, here with mqtt left
    // unset.
    if (!url) {
        for (const char* name : {"mqtt-ca", "mqtt-user", "mqtt-password-file", "mqtt-topic"})
            if (parsed.isSet(QLatin1String(name)))
                return QStringLiteral("--%1 patří k volbě --mqtt.").arg(QLatin1String(name));
        return std::nullopt;
    }
    const BrokerUrlCheck broker = checkBrokerUrl(*url);
    if (!broker.refusal.isEmpty()) return broker.refusal;
    // The initialisers follow the field order of MqttOptions. The last four share one type, so
    // reordering the fields there would swap values without a compile error.
    MqttOptions read{*url, given("mqtt-ca"), given("mqtt-user"), given("mqtt-password-file"),
                     given("mqtt-topic")};
    if (read.caFile && !broker.tls)
        return QStringLiteral("--mqtt-ca patří jen k šifrovanému spojení (mqtts://).");
    if (read.user.has_value() != read.passwordFile.has_value())
        return QStringLiteral("--mqtt-user a --mqtt-password-file patří k sobě: jméno i heslo.");
    if (read.topicPrefix && !isTopicPrefix(*read.topicPrefix))
        return QStringLiteral(
                   "--mqtt-topic chce předponu témat bez „+“, „#“, „$“ na začátku a "
                   "prázdných úrovní (např. lab/zdroj1), ne „") +
               *read.topicPrefix + QStringLiteral("“.");
    // Written after the last check, so a refusal leaves the caller's mqtt untouched.
    mqtt = std::move(read);
    return std::nullopt;
}

// Before "--" every word may be an option.
bool givenBeforeTheEnd(const QStringList& arguments, std::initializer_list<QLatin1String> words) {
    // Starts at 1 to skip the program's name. Words are compared whole and without regard to their
    // role, so "--serial --help" asks for help too.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--")) return false;
        if (std::find(words.begin(), words.end(), arguments[i]) != words.end()) return true;
    }
    return false;
}

}  // namespace

bool asksForHelp(const QStringList& arguments) {
    return givenBeforeTheEnd(
        arguments, {QLatin1String("-h"), QLatin1String("--help"), QLatin1String("-help")});
}

bool asksForVersion(const QStringList& arguments) {
    return givenBeforeTheEnd(arguments, {QLatin1String("--version"), QLatin1String("-version")});
}

ProgramOptionsOrError readProgramOptions(const QStringList& arguments, Supply supply,
                                         std::span<const Option> own) {
    ParsedOrError read = parse(arguments, own);
    if (!read.options) return {std::nullopt, read.error};
    ProgramOptions options;
    options.parsed = std::move(*read.options);
    // Refers to the copy inside options, since the one in read has been moved from.
    const ParsedOptions& parsed = options.parsed;
    if (parsed.isSet(QStringLiteral("serial")))
        options.serial = parsed.value(QStringLiteral("serial")).toStdString();
    options.listen = parsed.address(QStringLiteral("listen"));
    options.http = parsed.address(QStringLiteral("http"));
    if (parsed.isSet(QStringLiteral("http-token-file"))) {
        if (!options.http)
            return {std::nullopt, QStringLiteral("--http-token-file patří k volbě --http.")};
        options.httpTokenFile = parsed.value(QStringLiteral("http-token-file"));
    }
    if (parsed.isSet(QStringLiteral("power-on"))) {
        if (!options.http)
            return {std::nullopt, QStringLiteral("--power-on patří k volbě --http.")};
        const PowerOnOrError powerOn = readPowerOn(parsed.value(QStringLiteral("power-on")));
        if (!powerOn.codes) return {std::nullopt, powerOn.error};
        options.powerOn = powerOn.codes;
    }
    if (const std::optional<QString> refusal = readMqttOptions(parsed, options.mqtt))
        return {std::nullopt, *refusal};
    // Settled before --demo-load is looked at, because that check depends on it.
    options.demo = supply == Supply::Simulated ||
                   (supply == Supply::ByDemoOption && parsed.isSet(QStringLiteral("demo")));
    if (parsed.isSet(QStringLiteral("demo-load"))) {
        if (!options.demo)
            return {std::nullopt,
                    supply == Supply::ByDemoOption
                        ? QStringLiteral("--demo-load patří k volbě --demo.")
                        : QStringLiteral("--demo-load je jen pro simulovaný zdroj (zdroj-demo).")};
        const QString given = parsed.value(QStringLiteral("demo-load"));
        const std::optional<double> ohms = parseOhms(given);
        if (!ohms)
            return {std::nullopt, QStringLiteral("--demo-load chce zátěž v ohmech od 0,1 do "
                                                 "1000000, např. 4,7, ne „") +
                                      given + QStringLiteral("“.")};
        options.demoLoadOhms = *ohms;
    }
    return {std::move(options), {}};
}

std::optional<HostPort> parseHostPort(const QString& text) {
    // The last colon splits off the port, as an IPv6 host has colons of its own: "[::1]:80" gives
    // "[::1]" and "80". A missing colon or an empty host is refused.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    QString host = text.left(colon);
    const QString portText = text.mid(colon + 1);
    // Only ASCII digits: QString::toInt would read other scripts' digits as a port too.
    if (portText.isEmpty() || portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), isAsciiDigit))
        return std::nullopt;
    // At most five digits reach this, so the number fits an int, and 99999 is turned away by the
    // range check below.
    const int port = portText.toInt();
    if (port > 65535) return std::nullopt;
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed) host = host.mid(1, host.size() - 2);
    HostPort address;
    address.port = static_cast<quint16>(port);
    if (!bracketed && host == QLatin1String("localhost")) {
        address.host = QHostAddress(QHostAddress::LocalHost);
        return address;
    }
    if (!address.host.setAddress(host)) return std::nullopt;
    // An IPv6 address goes in brackets, so that its colons are not taken for the port's.
    const bool ipv6 = address.host.protocol() == QAbstractSocket::IPv6Protocol;
    if (ipv6 != bracketed) return std::nullopt;
    return address;
}

// Brackets IPv6 so that parseHostPort() can read the text back.
QString hostPortText(const QHostAddress& host, quint16 port) {
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return name + QLatin1Char(':') + QString::number(port);
}

// Nothing means that the option was not given; a malformed address has already failed in parse().
std::optional<HostPort> ParsedOptions::address(const QString& name) const {
    const auto it = addresses.find(name);
    if (it == addresses.end()) return std::nullopt;
    return *it;
}

ParsedOrError parse(const QStringList& givenArguments, std::span<const Option> own) {
    std::vector<Option> options(std::begin(kSharedOptions), std::end(kSharedOptions));
    options.insert(options.end(), own.begin(), own.end());

    QStringList arguments = givenArguments;
    // Marks values and words after "--" as well; unmarked() restores them below. The length stays
    // the same.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isNegativeNumber(arguments[i])) arguments[i][0] = QChar(kNegativeMark);

    QCommandLineParser parser;
    // "-display" is one option, as Qt's own options are written, not -d -i -s -p -l -a -y.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& option : options) {
        const QString name = QString::fromUtf8(option.name);
        if (option.kind == Kind::Flag)
            parser.addOption(QCommandLineOption(name));
        else
            parser.addOption(QCommandLineOption(name, {}, QString::fromUtf8(option.valueName)));
    }
    // parse() reports failure to the caller, whereas process() would print its own message and
    // exit.
    if (!parser.parse(arguments)) {
        return {std::nullopt, refusal(arguments, options)};
    }

    ParsedOptions parsed;
    for (const QString& word : parser.positionalArguments()) parsed.positional << unmarked(word);
    for (const QString& name : parser.optionNames()) {
        // optionNames() repeats an option given twice, while value() returns the last value:
        // "--serial A --serial B" is stored once, as "B".
        if (parsed.names.contains(name)) continue;
        parsed.names << name;
        // Not null here: the parser accepts just the names registered from this same vector.
        const Option& option = *find(options, name);
        if (option.kind == Kind::Flag) continue;
        const QString value = unmarked(parser.value(name));
        // Catches "--serial=" and a swallowed option. A value such as "-x" passes unless x names
        // an option, but one starting with "--" is refused even after '='.
        if (value.isEmpty() || isOptionWord(value, options))
            return {std::nullopt, texts::missingValue(dashed(name))};
        parsed.values.insert(name, value);
        if (option.kind == Kind::Address) {
            const std::optional<HostPort> address = parseHostPort(value);
            if (!address) return {std::nullopt, texts::badAddress(dashed(name), value)};
            parsed.addresses.insert(name, *address);
        }
    }
    return {parsed, {}};
}

}  // namespace zdroj::options
