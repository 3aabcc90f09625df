#include "scpi/commands.h"

#include <array>
#include <span>
#include <vector>

#include "link/protocol.h"
#include "scpi/number.h"
#include "scpi/parser.h"

namespace zdroj::scpi {

namespace {

using Parameters = std::span<const std::string_view>;

// SCPI's not-a-number, for a value nobody knows yet.
constexpr std::string_view kNotANumber = "9.91E+37";

struct Quantity {
    protocol::Scale scale;
    std::array<Suffix, 2> suffixes;
};

constexpr Quantity kVolts{protocol::kVoltage, {{{"V", 0}, {"MV", -3}}}};
constexpr Quantity kAmperes{protocol::kCurrent, {{{"A", 0}, {"MA", -3}}}};

bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What kind of data a parameter that is neither a number nor a known word is, as its error.
Error wrongData(std::string_view parameter) {
    const char first = parameter.front();
    if (isLetter(first)) return kInvalidCharacterData;
    if (first == '"' || first == '\'' || first == '#') return kDataTypeError;  // string, block
    return kInvalidCharacter;
}

// A number, or reported: the error of what it is instead.
std::optional<Decimal> number(Execution& x, std::string_view parameter,
                              std::initializer_list<Suffix> suffixes = {}) {
    if (!startsNumber(parameter.front())) {
        x.status.report(wrongData(parameter));
        return std::nullopt;
    }
    std::variant<Decimal, Error> read = readDecimal(parameter, suffixes);
    if (const Error* error = std::get_if<Error>(&read)) {
        x.status.report(*error);
        return std::nullopt;
    }
    return std::get<Decimal>(std::move(read));
}

std::optional<int> code(Execution& x, std::string_view parameter, const Quantity& quantity) {
    if (isMnemonic(parameter, "MINimum")) return 0;
    if (isMnemonic(parameter, "MAXimum")) return quantity.scale.maximumCode;
    const auto& [unit, milli] = quantity.suffixes;
    const std::optional<Decimal> value = number(x, parameter, {unit, milli});
    if (!value) return std::nullopt;
    const std::variant<int, Error> coded = codeOf(*value, quantity.scale);
    if (const Error* error = std::get_if<Error>(&coded)) {
        x.status.report(*error);
        return std::nullopt;
    }
    return std::get<int>(coded);
}

// ON, OFF, or a number that is OFF when it rounds to zero.
std::optional<bool> boolean(Execution& x, std::string_view parameter) {
    if (isMnemonic(parameter, "ON")) return true;
    if (isMnemonic(parameter, "OFF")) return false;
    const std::optional<Decimal> value = number(x, parameter);
    if (!value) return std::nullopt;
    return !roundsToZero(*value);
}

// Every query that looks at the fuse latches what it sees into the questionable events.
bool fuse(Execution& x) {
    const bool tripped = x.instrument.fuseTripped();
    x.status.seeFuse(tripped);
    return tripped;
}

std::string_view flag(bool set) { return set ? "1" : "0"; }

// The serial number as one field of *IDN?'s answer, whatever the bridge reports.
std::string identityField(std::string text) {
    if (text.empty()) return "0";
    for (char& c : text)
        if (c <= ' ' || c > '~' || c == ',' || c == ';') c = '_';
    return text;
}

void identify(Execution& x, Parameters) {
    x.answer("zdroj,Zdroj 0-24V 0-2A," + identityField(x.instrument.serialNumber()) + ',' +
             std::string(x.version));
}

void setVoltage(Execution& x, Parameters p) {
    if (const std::optional<int> volts = code(x, p[0], kVolts)) x.setting.setVoltage(*volts);
}

void setCurrent(Execution& x, Parameters p) {
    if (const std::optional<int> amperes = code(x, p[0], kAmperes)) x.setting.setCurrent(*amperes);
}

// APPLy sets both or, with an error in either, neither.
void apply(Execution& x, Parameters p) {
    const std::optional<int> volts = code(x, p[0], kVolts);
    const std::optional<int> amperes = code(x, p[1], kAmperes);
    if (!volts || !amperes) return;
    x.setting.setVoltage(*volts);
    x.setting.setCurrent(*amperes);
}

void switchOff(Execution& x) {
    x.setting.setVoltage(0);
    x.setting.setCurrent(0);
}

void output(Execution& x, Parameters p) {
    const std::optional<bool> on = boolean(x, p[0]);
    if (on && !*on) switchOff(x);
}

void readout(Execution& x, bool voltage) {
    const std::optional<Codes> codes = x.instrument.programmed();
    if (!codes)
        x.answer(kNotANumber);
    else if (voltage)
        x.answer(protocol::codeText(codes->voltage, protocol::kVoltage));
    else
        x.answer(protocol::codeText(codes->current, protocol::kCurrent));
}

void measureVoltage(Execution& x, Parameters) {
    const std::optional<Codes> reported = x.instrument.reported();
    x.answer(reported ? protocol::codeText(reported->voltage, protocol::kVoltage)
                      : std::string(kNotANumber));
}

void eventEnable(Execution& x, Parameters p) {
    if (const std::optional<int> mask = code(x, p[0], {{255, 0}, {}}))
        x.status.setEventEnable(*mask);
}

using Handler = void (*)(Execution&, Parameters);

struct Command {
    std::string_view pattern;
    std::size_t parameters;
    Handler run;
    bool setting = false;  // joins the line's setting instead of making it first
};

// The language, one command a row. Patterns as SCPI writes them: the short form in capitals.
const Command kCommands[] = {
    {"*IDN?", 0, identify},
    {"*RST", 0, [](Execution& x, Parameters) { switchOff(x); }, true},
    {"*CLS", 0, [](Execution& x, Parameters) { x.status.clear(); }},
    {"*OPC", 0, [](Execution& x, Parameters) { x.status.completeOperation(); }},
    {"*OPC?", 0, [](Execution& x, Parameters) { x.answer("1"); }},
    {"*WAI", 0, [](Execution&, Parameters) {}},  // the setting before it is made: done
    {"*ESR?", 0, [](Execution& x, Parameters) { x.answer(std::to_string(x.status.takeEvents())); }},
    {"*ESE", 1, eventEnable},
    {"*ESE?", 0,
     [](Execution& x, Parameters) { x.answer(std::to_string(x.status.eventEnable())); }},
    {"*STB?", 0,
     [](Execution& x, Parameters) {
         fuse(x);
         x.answer(std::to_string(x.status.statusByte()));
     }},
    {"*TST?", 0, [](Execution& x, Parameters) { x.answer("0"); }},
    {"SYSTem:ERRor[:NEXT]?", 0,
     [](Execution& x, Parameters) {
         const Error error = x.status.nextError();
         x.answer(std::to_string(error.code) + ",\"" + std::string(error.text) + '"');
     }},
    {"SYSTem:VERSion?", 0, [](Execution& x, Parameters) { x.answer("1999.0"); }},
    {"SYSTem:REMote", 0, [](Execution&, Parameters) {}},
    {"SYSTem:LOCal", 0, [](Execution&, Parameters) {}},
    {"[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]", 1, setVoltage, true},
    {"[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]?", 0,
     [](Execution& x, Parameters) { readout(x, true); }},
    {"[SOURce:]CURRent[:LEVel][:IMMediate][:AMPLitude]", 1, setCurrent, true},
    {"[SOURce:]CURRent[:LEVel][:IMMediate][:AMPLitude]?", 0,
     [](Execution& x, Parameters) { readout(x, false); }},
    {"APPLy", 2, apply, true},
    {"MEASure:VOLTage[:DC]?", 0, measureVoltage},
    // The supply reports no output current.
    {"MEASure:CURRent[:DC]?", 0, [](Execution& x, Parameters) { x.answer(kNotANumber); }},
    {"[SOURce:]CURRent:PROTection:TRIPped?", 0,
     [](Execution& x, Parameters) { x.answer(flag(fuse(x))); }},
    {"OUTPut:PROTection:TRIPped?", 0, [](Execution& x, Parameters) { x.answer(flag(fuse(x))); }},
    {"STATus:QUEStionable:CONDition?", 0,
     [](Execution& x, Parameters) { x.answer(fuse(x) ? "2" : "0"); }},
    {"STATus:QUEStionable[:EVENt]?", 0,
     [](Execution& x, Parameters) {
         fuse(x);
         x.answer(std::to_string(x.status.takeQuestionableEvents()));
     }},
    {"OUTPut[:STATe]", 1, output, true},  // OFF is 0 V and 0 A; ON leaves the setting
    {"OUTPut[:STATe]?", 0, [](Execution& x, Parameters) { x.answer(flag(!fuse(x))); }},
};

const std::vector<HeaderPattern>& patterns() {
    static const std::vector<HeaderPattern> compiled = [] {
        std::vector<HeaderPattern> all;
        for (const Command& command : kCommands) all.emplace_back(command.pattern);
        return all;
    }();
    return compiled;
}

}  // namespace

std::optional<Codes> LineSetting::take(const Instrument& instrument, Status& status) {
    if (empty()) return std::nullopt;
    const std::optional<Codes> known = instrument.programmed();
    const auto settable = [](int code, const protocol::Scale& scale) {
        return code >= 0 && code <= scale.maximumCode;
    };
    const Codes codes{voltage_.value_or(known ? known->voltage : -1),
                      current_.value_or(known ? known->current : -1)};
    voltage_.reset();
    current_.reset();
    // Values the supply reported above what may be set are no setting to keep.
    if (!settable(codes.voltage, protocol::kVoltage) ||
        !settable(codes.current, protocol::kCurrent)) {
        status.report(kSettingsConflict);
        return std::nullopt;
    }
    return codes;
}

void Execution::answer(std::string_view text) {
    if (!answers.empty()) answers += ';';
    answers += text;
}

std::optional<Codes> execute(std::string_view text, Execution& x) {
    std::variant<ProgramUnit, Error> parsed = parseCommand(text);
    if (const Error* error = std::get_if<Error>(&parsed)) {
        x.status.report(*error);
        return std::nullopt;
    }
    const ProgramUnit& unit = std::get<ProgramUnit>(parsed);
    const std::vector<HeaderPattern>& all = patterns();
    for (std::size_t row = 0; row < all.size(); ++row) {
        if (!all[row].matches(unit)) continue;
        const Command& command = kCommands[row];
        if (!command.setting) {
            if (const std::optional<Codes> first = x.setting.take(x.instrument, x.status))
                return first;
        }
        if (unit.parameters.size() < command.parameters)
            x.status.report(kMissingParameter);
        else if (unit.parameters.size() > command.parameters)
            x.status.report(kParameterNotAllowed);
        else
            command.run(x, unit.parameters);
        return std::nullopt;
    }
    x.status.report(kUndefinedHeader);
    return std::nullopt;
}

}  // namespace zdroj::scpi
