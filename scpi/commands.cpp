#include "scpi/commands.h"

#include <array>
#include <limits>
#include <span>
#include <vector>

#include "link/protocol.h"
#include "model/identity.h"
#include "scpi/ascii.h"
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
    int defaultCode;  // what DEFault stands for
};

// DEFault is the state *RST leaves, the supply switched off: 0 V and 0 A.
constexpr Quantity kVolts{protocol::kVoltage, {{{"V", 0}, {"MV", -3}}}, 0};
constexpr Quantity kAmperes{protocol::kCurrent, {{{"A", 0}, {"MA", -3}}}, 0};
// The enable masks of the registers: eight bits for IEEE 488.2's, sixteen for SCPI's.
constexpr Quantity kByteMask{{255, 0}, {}, 0};
constexpr Quantity kWordMask{{65535, 0}, {}, 0};

bool startsNumber(char c) { return ascii::isDigit(c) || c == '+' || c == '-' || c == '.'; }

// What kind of data a parameter that is neither a number nor a known word is, as its error.
Error wrongData(std::string_view parameter) {
    const char first = parameter.front();
    if (ascii::isLetter(first)) return kInvalidCharacterData;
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

// The code that MINimum, MAXimum or DEFault stands for, if the parameter is one of them.
std::optional<int> namedCode(std::string_view parameter, const Quantity& quantity) {
    if (isMnemonic(parameter, "MINimum")) return 0;
    if (isMnemonic(parameter, "MAXimum")) return quantity.scale.maximumCode;
    if (isMnemonic(parameter, "DEFault")) return quantity.defaultCode;
    return std::nullopt;
}

std::optional<int> code(Execution& x, std::string_view parameter, const Quantity& quantity) {
    if (const std::optional<int> named = namedCode(parameter, quantity)) return named;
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

// Every query that looks at the fuse hands what it sees to the questionable register, the
// supply's loss and the watchdog's latch with it.
bool fuse(Execution& x) {
    const bool tripped = x.instrument.fuseTripped();
    x.status.seeFuse(tripped);
    x.status.seeSupplyLost(x.instrument.supplyLost());
    if (x.access) x.status.seeWatchdog(x.access->watchdogTripped());
    return tripped;
}

std::string_view flag(bool set) { return set ? "1" : "0"; }

// The serial number as one field of *IDN?'s answer, whatever the bridge reports.
std::string identityField(std::string text) {
    if (text.empty()) return "0";
    for (char& c : text)
        if (!ascii::isVisible(c) || c == ',' || c == ';') c = '_';
    return text;
}

void identify(Execution& x, Parameters) {
    x.answer(std::string(identity::kManufacturer) + ',' + identity::kModel + ',' +
             identityField(x.instrument.serialNumber()) + ',' + std::string(x.version));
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

// One of the codes as SCPI answers it: not a number while nothing is known.
std::string codeText(const std::optional<Codes>& codes, std::uint8_t Codes::*field,
                     const Quantity& quantity) {
    return codes ? protocol::codeText((*codes).*field, quantity.scale) : std::string(kNotANumber);
}

// VOLT? and CURR?: the programmed value, or with MIN, MAX or DEF the value that stands for.
void level(Execution& x, Parameters p, const Quantity& quantity, std::uint8_t Codes::*field) {
    if (p.empty()) {
        x.answer(codeText(x.instrument.programmed(), field, quantity));
        return;
    }
    if (const std::optional<int> named = namedCode(p[0], quantity))
        x.answer(protocol::codeText(*named, quantity.scale));
    else
        x.status.report(startsNumber(p[0].front()) ? kDataTypeError : wrongData(p[0]));
}

void applied(Execution& x, Parameters) {
    const std::optional<Codes> programmed = x.instrument.programmed();
    x.answer(codeText(programmed, &Codes::voltageCode, kVolts) + ',' +
             codeText(programmed, &Codes::currentCode, kAmperes));
}

void measureVoltage(Execution& x, Parameters) {
    x.answer(codeText(x.instrument.reported(), &Codes::voltageCode, kVolts));
}

void answerNumber(Execution& x, long value) { x.answer(std::to_string(value)); }

// "code,"text"" as SYST:ERR? answers an error.
std::string errorText(const QueuedError& error) {
    return std::to_string(error.code) + ",\"" + std::string(error.text) + '"';
}

void allErrors(Execution& x, Parameters) {
    std::string all = errorText(x.status.nextError());
    while (x.status.errorCount() > 0) all += ',' + errorText(x.status.nextError());
    x.answer(all);
}

void nextError(Execution& x, Parameters) { x.answer(errorText(x.status.nextError())); }
void errorCount(Execution& x, Parameters) {
    answerNumber(x, static_cast<long>(x.status.errorCount()));
}

void clearStatus(Execution& x, Parameters) { x.status.clear(); }
void answerZero(Execution& x, Parameters) { x.answer("0"); }
void scpiVersion(Execution& x, Parameters) { x.answer("1999.0"); }
void nothing(Execution&, Parameters) {}

// The list this client started still runs: what waits for the client's operations waits for it.
bool listPending(const Execution& x) {
    return x.list && x.list->started && x.instrument.listRunning();
}
void operationComplete(Execution& x, Parameters) {
    if (listPending(x))
        x.list->completeAtEnd = true;
    else
        x.status.completeOperation();
}
void operationCompleteQuery(Execution& x, Parameters) {
    if (listPending(x))
        x.waitsForList = true;
    else
        x.answer("1");
}
void waitForOperations(Execution& x, Parameters) { x.waitsForList = listPending(x); }

void eventStatus(Execution& x, Parameters) { answerNumber(x, x.status.takeEvents()); }
void setEventEnable(Execution& x, Parameters p) {
    if (const std::optional<int> bits = code(x, p[0], kByteMask)) x.status.setEventEnable(*bits);
}
void eventEnable(Execution& x, Parameters) { answerNumber(x, x.status.eventEnable()); }
void setServiceRequestEnable(Execution& x, Parameters p) {
    if (const std::optional<int> bits = code(x, p[0], kByteMask))
        x.status.setServiceRequestEnable(*bits);
}
void serviceRequestEnable(Execution& x, Parameters) {
    answerNumber(x, x.status.serviceRequestEnable());
}
// The answers of this line before it are still to be sent: those are the message available.
void statusByte(Execution& x, Parameters) {
    fuse(x);
    answerNumber(x, x.status.statusByte(!x.answers.empty()));
}

void voltage(Execution& x, Parameters p) { level(x, p, kVolts, &Codes::voltageCode); }
void current(Execution& x, Parameters p) { level(x, p, kAmperes, &Codes::currentCode); }
// The supply reports no output current.
void measureCurrent(Execution& x, Parameters) { x.answer(kNotANumber); }
void fuseTripped(Execution& x, Parameters) { x.answer(flag(fuse(x))); }
void outputOn(Execution& x, Parameters) { x.answer(flag(!fuse(x))); }

void questionableEvents(Execution& x, Parameters) {
    fuse(x);
    answerNumber(x, x.status.questionable().takeEvents());
}
void questionableCondition(Execution& x, Parameters) {
    fuse(x);
    answerNumber(x, x.status.questionable().condition());
}
void setQuestionableEnable(Execution& x, Parameters p) {
    if (const std::optional<int> bits = code(x, p[0], kWordMask))
        x.status.questionable().setEnable(*bits);
}
void questionableEnable(Execution& x, Parameters) {
    answerNumber(x, x.status.questionable().enable());
}
// Every query of the operation register sees whether a list runs, as those of the fuse see it.
void seeList(Execution& x) { x.status.seeList(x.instrument.listRunning()); }
void operationEvents(Execution& x, Parameters) {
    seeList(x);
    answerNumber(x, x.status.operation().takeEvents());
}
void operationCondition(Execution& x, Parameters) {
    seeList(x);
    answerNumber(x, x.status.operation().condition());
}
void setOperationEnable(Execution& x, Parameters p) {
    if (const std::optional<int> bits = code(x, p[0], kWordMask))
        x.status.operation().setEnable(*bits);
}
void operationEnable(Execution& x, Parameters) { answerNumber(x, x.status.operation().enable()); }
void preset(Execution& x, Parameters) { x.status.preset(); }

// Text as an SCPI string: quoted, a quote inside doubled.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// The lock and the watchdog, or reported: a session on no model has neither.
Access* access(Execution& x) {
    if (!x.access) x.status.report(kUndefinedHeader);
    return x.access;
}

// What only the lock's owner (or anyone, with no lock) may change; reported when another holds it.
Access* accessToChange(Execution& x) {
    Access* a = access(x);
    if (a && a->lockedByOther()) {
        x.status.report(kCommandProtected, "held by " + a->lockOwner().value_or(""));
        return nullptr;
    }
    return a;
}

void requestLock(Execution& x, Parameters) {
    if (Access* a = access(x)) x.answer(flag(a->requestLock()));
}
void releaseLock(Execution& x, Parameters) {
    if (Access* a = access(x)) a->releaseLock();
}
void lockOwner(Execution& x, Parameters) {
    if (Access* a = access(x)) {
        const std::optional<std::string> owner = a->lockOwner();
        x.answer(owner ? quoted(*owner) : "NONE");
    }
}

void setWatchdog(Execution& x, Parameters p) {
    Access* a = accessToChange(x);
    if (!a) return;
    if (const std::optional<bool> on = boolean(x, p[0])) a->setWatchdogArmed(*on);
}
void watchdog(Execution& x, Parameters) {
    if (Access* a = access(x)) x.answer(flag(a->watchdogArmed()));
}

// The watchdog's delay in whole seconds, 1 to an hour.
constexpr Quantity kWatchdogSeconds{{3600, 0}, {{{"S", 0}, {"MS", -3}}}, 10};

void setWatchdogDelay(Execution& x, Parameters p) {
    Access* a = accessToChange(x);
    if (!a) return;
    std::optional<int> seconds;
    if (isMnemonic(p[0], "MINimum"))
        seconds = 1;
    else if (isMnemonic(p[0], "MAXimum"))
        seconds = kWatchdogSeconds.scale.maximumCode;
    else if (isMnemonic(p[0], "DEFault"))
        seconds = kWatchdogSeconds.defaultCode;
    else
        seconds = code(x, p[0], kWatchdogSeconds);
    if (!seconds) return;
    if (*seconds < 1) {
        x.status.report(kDataOutOfRange);
        return;
    }
    a->setWatchdogDelaySeconds(*seconds);
}
void watchdogDelay(Execution& x, Parameters) {
    if (Access* a = access(x)) answerNumber(x, a->watchdogDelaySeconds());
}
void clearProtection(Execution& x, Parameters) {
    if (Access* a = accessToChange(x)) a->clearWatchdog();
}

// *RST stops a list that runs, where this client may, before it switches the supply off.
void reset(Execution& x, Parameters) {
    if (x.access && x.instrument.listRunning() && !x.access->lockedByOther()) x.access->abortList();
    switchOff(x);
}

// The client's list, or reported: a session on no model has none.
ListDefinition* definition(Execution& x) {
    if (!x.list || !x.access) {
        x.status.report(kUndefinedHeader);
        return nullptr;
    }
    return &x.list->definition;
}

// As many parameters as a command is given: a list's are counted by the list.
constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max() - 1;

// More values than a list holds; a line of Session::kLineLimit bytes holds fewer today.
bool tooMany(Execution& x, Parameters p) {
    if (p.size() <= kMostListSteps) return false;
    x.status.report(kTooMuchData);
    return true;
}

// A list of codes, or reported: the error of the first value that is none; nothing changes then.
std::optional<std::vector<int>> codes(Execution& x, Parameters p, const Quantity& quantity) {
    if (tooMany(x, p)) return std::nullopt;
    std::vector<int> all;
    all.reserve(p.size());
    for (std::string_view parameter : p) {
        const std::optional<int> one = code(x, parameter, quantity);
        if (!one) return std::nullopt;
        all.push_back(*one);
    }
    return all;
}

// The values of a list; not a number while it has none.
std::string codesText(const std::vector<int>& all, const Quantity& quantity) {
    if (all.empty()) return std::string(kNotANumber);
    std::string text;
    for (int one : all) {
        if (!text.empty()) text += ',';
        text += protocol::codeText(one, quantity.scale);
    }
    return text;
}

// The APPend forms add to a list, so that a long one is given in lines within the line limit;
// past the most steps, nothing is added.
template <typename Value>
void store(Execution& x, std::vector<Value>& list, std::vector<Value> values, bool append) {
    if (!append) {
        list = std::move(values);
        return;
    }
    if (list.size() + values.size() > kMostListSteps) {
        x.status.report(kTooMuchData);
        return;
    }
    list.insert(list.end(), values.begin(), values.end());
}

void listCodes(Execution& x, Parameters p, const Quantity& quantity,
               std::vector<int> ListDefinition::*member, bool append) {
    if (ListDefinition* list = definition(x))
        if (std::optional<std::vector<int>> all = codes(x, p, quantity))
            store(x, list->*member, std::move(*all), append);
}
void setListVoltages(Execution& x, Parameters p) {
    listCodes(x, p, kVolts, &ListDefinition::voltages, false);
}
void appendListVoltages(Execution& x, Parameters p) {
    listCodes(x, p, kVolts, &ListDefinition::voltages, true);
}
void setListCurrents(Execution& x, Parameters p) {
    listCodes(x, p, kAmperes, &ListDefinition::currents, false);
}
void appendListCurrents(Execution& x, Parameters p) {
    listCodes(x, p, kAmperes, &ListDefinition::currents, true);
}
void listVoltages(Execution& x, Parameters) {
    if (ListDefinition* list = definition(x)) x.answer(codesText(list->voltages, kVolts));
}
void listCurrents(Execution& x, Parameters) {
    if (ListDefinition* list = definition(x)) x.answer(codesText(list->currents, kAmperes));
}

// A dwell in milliseconds, given in seconds (or with MS), from a quarter second to an hour.
constexpr Quantity kDwell{{int(kLongestListDwell.count()), 3}, {{{"S", 0}, {"MS", -3}}}, 1000};

void listDwellsGiven(Execution& x, Parameters p, bool append) {
    ListDefinition* list = definition(x);
    if (!list || tooMany(x, p)) return;
    std::vector<std::chrono::milliseconds> dwells;
    dwells.reserve(p.size());
    for (std::string_view parameter : p) {
        std::optional<int> ms;
        if (isMnemonic(parameter, "MINimum"))
            ms = int(kShortestListDwell.count());
        else
            ms = code(x, parameter, kDwell);
        if (!ms) return;
        if (*ms < kShortestListDwell.count()) {
            x.status.report(kDataOutOfRange);
            return;
        }
        dwells.emplace_back(*ms);
    }
    store(x, list->dwells, std::move(dwells), append);
}
void setListDwells(Execution& x, Parameters p) { listDwellsGiven(x, p, false); }
void appendListDwells(Execution& x, Parameters p) { listDwellsGiven(x, p, true); }
void listDwells(Execution& x, Parameters) {
    if (ListDefinition* list = definition(x)) {
        std::vector<int> ms;
        for (std::chrono::milliseconds dwell : list->dwells) ms.push_back(int(dwell.count()));
        x.answer(codesText(ms, kDwell));
    }
}

// SCPI's infinity, as LIST:COUN? answers a list that runs until it is aborted.
constexpr std::string_view kInfinity = "9.9E+37";
constexpr Quantity kRounds{{int(kMostListRounds), 0}, {}, 1};

void setListCount(Execution& x, Parameters p) {
    ListDefinition* list = definition(x);
    if (!list) return;
    if (isMnemonic(p[0], "INFinity")) {
        list->count.reset();
        return;
    }
    const std::optional<int> rounds = isMnemonic(p[0], "MINimum") ? 1 : code(x, p[0], kRounds);
    if (!rounds) return;
    if (*rounds < 1) {
        x.status.report(kDataOutOfRange);
        return;
    }
    list->count = *rounds;
}
void listCount(Execution& x, Parameters) {
    if (ListDefinition* list = definition(x))
        x.answer(list->count ? std::to_string(*list->count) : std::string(kInfinity));
}

void listPoints(Execution& x, Parameters) {
    if (ListDefinition* list = definition(x)) answerNumber(x, long(list->points()));
}
// The running list's, whoever started it.
void listStep(Execution& x, Parameters) {
    if (definition(x)) answerNumber(x, long(x.instrument.listStep()));
}

// `value` / 10^decimals as a decimal number: "-0.000123", "1767420000.250".
std::string fixedText(long long value, int decimals) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    std::string fraction = std::to_string(magnitude % scale);
    fraction.insert(0, std::size_t(decimals) - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / scale) + '.' + fraction;
}

// The number of a step start a client has read: 0 before any.
constexpr Quantity kStartNumber{{std::numeric_limits<int>::max(), 0}, {}, 0};

// The steps started after the one numbered by the parameter (without it: the latest, so that
// the answer is the latest number alone): the latest number, how many of those asked for are
// no longer kept, then number, step, round (both from 1), planned start (epoch seconds) and
// lateness (seconds) of each start kept.
void listStepStarts(Execution& x, Parameters p) {
    if (!definition(x)) return;
    const ListHistory& history = x.instrument.listHistory();
    long long after = history.latest();
    if (!p.empty()) {
        const std::optional<int> given = code(x, p[0], kStartNumber);
        if (!given) return;
        if (*given > history.latest()) {
            x.status.report(kDataOutOfRange);
            return;
        }
        after = *given;
    }
    const ListHistory::After found = history.after(after);
    std::string text = std::to_string(found.latest) + ',' + std::to_string(found.missed);
    for (const StepStartEntry& entry : found.entries)
        text += ',' + std::to_string(entry.number) + ',' + std::to_string(entry.step + 1) + ',' +
                std::to_string(entry.round + 1) + ',' + fixedText(entry.plannedMs, 3) + ',' +
                fixedText(entry.lateMicros, 6);
    x.answer(text);
}

// How the last list ended, whoever's: RUN while one runs, NONE before any.
void listEndReason(Execution& x, Parameters) {
    if (!definition(x)) return;
    switch (x.instrument.listHistory().state()) {
        case ListState::None:
            return x.answer("NONE");
        case ListState::Running:
            return x.answer("RUN");
        case ListState::Completed:
            return x.answer("COMP");
        case ListState::Aborted:
            return x.answer("ABOR");
        case ListState::Tripped:
            return x.answer("TRIP");
        case ListState::Lost:
            return x.answer("LOST");
        case ListState::WatchdogTripped:
            return x.answer("WDOG");
    }
}

// One of two words, or reported as a wrong parameter.
std::optional<bool> choice(Execution& x, std::string_view parameter, std::string_view no,
                           std::string_view yes) {
    if (isMnemonic(parameter, no)) return false;
    if (isMnemonic(parameter, yes)) return true;
    x.status.report(startsNumber(parameter.front()) ? kDataTypeError : wrongData(parameter));
    return std::nullopt;
}
void setListOnTrip(Execution& x, Parameters p) {
    if (ListDefinition* list = definition(x))
        if (const std::optional<bool> go = choice(x, p[0], "STOP", "CONTinue"))
            list->continueOnTrip = *go;
}
void listOnTrip(Execution& x, Parameters) {
    if (ListDefinition* list = definition(x)) x.answer(list->continueOnTrip ? "CONT" : "STOP");
}
void setListEnd(Execution& x, Parameters p) {
    if (ListDefinition* list = definition(x))
        if (const std::optional<bool> hold = choice(x, p[0], "OFF", "HOLD"))
            list->holdAtEnd = *hold;
}
void listEnd(Execution& x, Parameters) {
    if (ListDefinition* list = definition(x)) x.answer(list->holdAtEnd ? "HOLD" : "OFF");
}

// Starts the client's list, or reports why not; nothing starts then.
void initiate(Execution& x, Parameters) {
    ListDefinition* list = definition(x);
    if (!list) return;
    if (list->points() == 0) {
        x.status.report(kSettingsConflict, "no list defined");
        return;
    }
    const std::optional<ListRun> run = list->run();
    if (!run) {
        x.status.report(kSettingsConflict, "list lengths differ");
        return;
    }
    switch (x.access->startList(*run)) {
        case ListRefusal::None:
            x.list->started = true;
            x.list->completeAtEnd = false;
            x.status.seeList(true);
            break;
        case ListRefusal::Locked:
            x.status.report(kCommandProtected, "held by " + x.access->lockOwner().value_or(""));
            break;
        case ListRefusal::WatchdogTripped:
            x.status.report(kCommandProtected, "watchdog tripped, OUTP:PROT:CLE");
            break;
        case ListRefusal::ListRunning:
            x.status.report(kCommandProtected, "list running");
            break;
        case ListRefusal::SupplyLost:
            x.status.report(kSupplyLost);
            break;
        case ListRefusal::OutOfRange:
            x.status.report(kDataOutOfRange);
            break;
    }
}
void abort(Execution& x, Parameters) {
    if (!definition(x)) return;
    if (Access* a = accessToChange(x)) a->abortList();  // none running: nothing to stop
}

using Handler = void (*)(Execution&, Parameters);

struct Command {
    std::string_view pattern;
    Handler run;
    std::size_t parameters = 0;  // those a command needs ...
    std::size_t optional = 0;    // ... and those it may have beyond them
    bool setting = false;        // joins the line's setting instead of making it first
};

// The language, one command a row. Patterns as SCPI writes them: the short form in capitals.
const Command kCommands[] = {
    {"*IDN?", identify},
    {"*RST", reset, 0, 0, true},
    {"*CLS", clearStatus},
    {"*OPC", operationComplete},
    {"*OPC?", operationCompleteQuery},
    {"*WAI", waitForOperations},  // the setting before it is made: done but for a list
    {"*ESR?", eventStatus},
    {"*ESE", setEventEnable, 1},
    {"*ESE?", eventEnable},
    {"*SRE", setServiceRequestEnable, 1},
    {"*SRE?", serviceRequestEnable},
    {"*STB?", statusByte},
    {"*TST?", answerZero},
    {"SYSTem:ERRor[:NEXT]?", nextError},
    {"SYSTem:ERRor:ALL?", allErrors},
    {"SYSTem:ERRor:COUNt?", errorCount},
    {"SYSTem:VERSion?", scpiVersion},
    {"SYSTem:REMote", nothing},
    {"SYSTem:LOCal", nothing},
    {"[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]", setVoltage, 1, 0, true},
    {"[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]?", voltage, 0, 1},
    {"[SOURce:]CURRent[:LEVel][:IMMediate][:AMPLitude]", setCurrent, 1, 0, true},
    {"[SOURce:]CURRent[:LEVel][:IMMediate][:AMPLitude]?", current, 0, 1},
    {"APPLy", apply, 2, 0, true},
    {"APPLy?", applied},
    {"MEASure:VOLTage[:DC]?", measureVoltage},
    {"MEASure:CURRent[:DC]?", measureCurrent},
    {"[SOURce:]CURRent:PROTection:TRIPped?", fuseTripped},
    {"OUTPut:PROTection:TRIPped?", fuseTripped},
    {"OUTPut[:STATe]", output, 1, 0, true},  // OFF is 0 V and 0 A; ON leaves the setting
    {"OUTPut[:STATe]?", outputOn},
    {"STATus:QUEStionable[:EVENt]?", questionableEvents},
    {"STATus:QUEStionable:CONDition?", questionableCondition},
    {"STATus:QUEStionable:ENABle", setQuestionableEnable, 1},
    {"STATus:QUEStionable:ENABle?", questionableEnable},
    {"STATus:OPERation[:EVENt]?", operationEvents},
    {"STATus:OPERation:CONDition?", operationCondition},
    {"STATus:OPERation:ENABle", setOperationEnable, 1},
    {"STATus:OPERation:ENABle?", operationEnable},
    {"STATus:PRESet", preset},
    {"SYSTem:LOCK[:REQuest]?", requestLock},
    {"SYSTem:LOCK:RELease", releaseLock},
    {"SYSTem:LOCK:OWNer?", lockOwner},
    {"OUTPut:PROTection:WDOG[:STATe]", setWatchdog, 1},
    {"OUTPut:PROTection:WDOG[:STATe]?", watchdog},
    {"OUTPut:PROTection:WDOG:DELay", setWatchdogDelay, 1},
    {"OUTPut:PROTection:WDOG:DELay?", watchdogDelay},
    {"OUTPut:PROTection:CLEar", clearProtection},
    {"[SOURce:]LIST:VOLTage[:LEVel]", setListVoltages, 1, kAnyNumber},
    {"[SOURce:]LIST:VOLTage[:LEVel]:APPend", appendListVoltages, 1, kAnyNumber},
    {"[SOURce:]LIST:VOLTage[:LEVel]?", listVoltages},
    {"[SOURce:]LIST:CURRent[:LEVel]", setListCurrents, 1, kAnyNumber},
    {"[SOURce:]LIST:CURRent[:LEVel]:APPend", appendListCurrents, 1, kAnyNumber},
    {"[SOURce:]LIST:CURRent[:LEVel]?", listCurrents},
    {"[SOURce:]LIST:DWELl", setListDwells, 1, kAnyNumber},
    {"[SOURce:]LIST:DWELl:APPend", appendListDwells, 1, kAnyNumber},
    {"[SOURce:]LIST:DWELl?", listDwells},
    {"[SOURce:]LIST:COUNt", setListCount, 1},
    {"[SOURce:]LIST:COUNt?", listCount},
    {"[SOURce:]LIST:POINts?", listPoints},
    {"[SOURce:]LIST:STEP?", listStep},
    {"[SOURce:]LIST:STEP:STARt?", listStepStarts, 0, 1},
    {"[SOURce:]LIST:TRIP", setListOnTrip, 1},
    {"[SOURce:]LIST:TRIP?", listOnTrip},
    {"[SOURce:]LIST:END", setListEnd, 1},
    {"[SOURce:]LIST:END?", listEnd},
    {"[SOURce:]LIST:END:REASon?", listEndReason},
    {"INITiate[:IMMediate]", initiate},
    {"ABORt", abort},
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
    const int voltage = voltage_.value_or(known ? known->voltageCode : -1);
    const int current = current_.value_or(known ? known->currentCode : -1);
    voltage_.reset();
    current_.reset();
    // Values the supply reported above what may be set are no setting to keep.
    if (!settable(voltage, protocol::kVoltage) || !settable(current, protocol::kCurrent)) {
        status.report(kSettingsConflict);
        return std::nullopt;
    }
    return Codes{static_cast<std::uint8_t>(voltage), static_cast<std::uint8_t>(current)};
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
    ProgramUnit& unit = std::get<ProgramUnit>(parsed);
    if (!unit.common && !unit.rooted)
        unit.mnemonics.insert(unit.mnemonics.begin(), x.path.begin(), x.path.end());
    const std::vector<HeaderPattern>& all = patterns();
    std::size_t row = 0;
    while (row < all.size() && !all[row].matches(unit)) ++row;
    const Command* command = row < all.size() ? &kCommands[row] : nullptr;
    // Held back before it touches the path, so that it reads the same when it runs again.
    if (command && !command->setting) {
        if (const std::optional<Codes> first = x.setting.take(x.instrument, x.status)) return first;
    }
    if (!command) {
        x.status.report(kUndefinedHeader);
        return std::nullopt;
    }
    if (!unit.common) x.path.assign(unit.mnemonics.begin(), unit.mnemonics.end() - 1);
    if (unit.parameters.size() < command->parameters)
        x.status.report(kMissingParameter);
    else if (unit.parameters.size() > command->parameters + command->optional)
        x.status.report(kParameterNotAllowed);
    else
        command->run(x, unit.parameters);
    return std::nullopt;
}

}  // namespace zdroj::scpi
