/*
 * Turns the program's arguments into a Command, or into an error text ready to print. The shared
 * option reader first parts options from plain words; the first word then picks the action, the
 * next ones are read as its operands, each option is checked against that action, and only then
 * are option values converted. The first fault ends the parse, so this order decides which error
 * the user sees. The help and version texts are built here as well, and the help takes its closing
 * list from the same table that explains the exit codes.
 */
#include "ctl/command_line.h"

#include <algorithm>
#include <array>
#include <vector>

#include "link/protocol.h"
#include "model/texts.h"
#include "model/typed_code.h"

namespace zdroj::ctl {

namespace {

// Three decimals make the code of a typed number of seconds its milliseconds: 2.5 becomes 2500,
// which parseCommandLine() puts into a milliseconds duration without scaling. The upper limit is
// thus 3600 s.
constexpr TypedQuantity kWaitSeconds{"Čekání", "s", {3'600'000, 3}, true};

// The commands as a user types them.
constexpr std::array kCommandNames{"set", "off", "status", "watch", "serve", "list", "run"};
constexpr int kLongestInterval = 3'600'000;  // an hour, in milliseconds

// Each exit code as --help explains it; the manual page and the README say the same.
struct ExitCodeText {
    ExitCode code;
    // In UTF-8. Lines after the first begin with five spaces, the width of the number and its
    // padding that exitCodeList() puts in front of the first line; a code of two digits would
    // shift that alignment.
    const char* text;
};
// The help prints these in the order they stand in, and a code without an entry is not explained
// there.
constexpr ExitCodeText kExitCodeTexts[] = {
    {kSuccess,
     "hotovo (watch, run a serve také po SIGINT, SIGTERM nebo SIGHUP, nebo když\n"
     "     čtenář výstupu skončil)"},
    {kSupplyFailed,
     "chyba zdroje: PC není spojené se zdrojem, chyba komunikace (špatná nebo\n"
     "     chybějící ozvěna, zdroj neodpovídá), zdroj ztracen během watch, run\n"
     "     nebo serve --exit-on-loss,\n"
     "     serve nemůže naslouchat na své adrese, list nenašel použitelný zdroj,\n"
     "     nebo s --connect: na adrese nikdo nenaslouchá, spojení se přerušilo, nebo\n"
     "     služba nastavení odmítla s chybou SCPI"},
    {kUsage,
     "chybný příkazový řádek nebo soubor profilu (run); nic se neotevřelo ani\n"
     "     neodeslalo"},
    {kFuseTripped, "pojistka vypadla (watch --exit-on-trip; run: seznam zastaven pojistkou)"},
    {kInUse, "zdroj je připojený, ale drží ho jiný program (třeba okno zdroj)"},
    {kOutputFailed,
     "výstup nelze zapsat (plný disk, zavřený výstup); čtenář výstupu,\n"
     "     který skončil (roura zavřená), je kód 0"},
    {kLocked,
     "set, off nebo run s --connect: zdroj zamkl jiný klient služby (SYST:LOCK),\n"
     "     nastavení nebo seznam odmítnuto"},
};

// zdroj-ctl's own options, besides those every program takes.
constexpr options::Option kCtlOptions[] = {
    {"demo", nullptr, options::Kind::Flag},
    {"wait", "SECONDS", options::Kind::Text},
    {"interval", "MS", options::Kind::Text},
    {"count", "N", options::Kind::Text},
    {"format", "FORMAT", options::Kind::Text},
    {"exit-on-trip", nullptr, options::Kind::Flag},
    {"h", nullptr, options::Kind::Flag},
    {"help", nullptr, options::Kind::Flag},
    {"version", nullptr, options::Kind::Flag},
    {"watchdog", "SECONDS", options::Kind::Text},
    {"connect", "HOST[:PORT]", options::Kind::Text},
    {"exit-on-loss", nullptr, options::Kind::Flag},
    {"end", "off|hold", options::Kind::Text},
    {"on-trip", "stop|continue", options::Kind::Text},
};

// Every line on standard error carries the program's name, as the other programs' lines do.
QString usageHint() { return QStringLiteral("\nzdroj-ctl: Nápověda: zdroj-ctl --help"); }

// The refusing form of CommandOrError: no command, only text. Messages are passed in without the
// program's name and without a closing line break, since both the prefix and the hint's own line
// are added here.
CommandOrError usageError(const QString& message) {
    return {std::nullopt, QStringLiteral("zdroj-ctl: ") + message + usageHint()};
}

// Edits from one word to the other, a swap of two neighbours counted as one ("stauts").
int editDistance(QStringView from, QStringView to) {
    // d[i][j] is the number of edits from the first i characters of `from` to the first j of `to`.
    // The additional row and column stand for the empty beginnings, which every later cell builds
    // on.
    std::vector<std::vector<int>> d(from.size() + 1, std::vector<int>(to.size() + 1));
    // Getting to an empty word takes one removal per character, and getting from an empty word, in
    // the next loop, one insertion per character.
    for (qsizetype i = 0; i <= from.size(); ++i) d[i][0] = int(i);
    for (qsizetype j = 0; j <= to.size(); ++j) d[0][j] = int(j);
    for (qsizetype i = 1; i <= from.size(); ++i)
        for (qsizetype j = 1; j <= to.size(); ++j) {
            const int substitution = from[i - 1] == to[j - 1] ? 0 : 1;
            // The cheapest of removing a character, inserting one, and keeping or replacing one.
            // All three cells read here were filled earlier, because rows and columns are walked
            // upwards.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
            // The last two characters of both beginnings are the same pair crosswise, so one swap
            // replaces two substitutions. For "stauts" and "status" this holds at i = j = 5, where
            // d[3][3] + 1 gives 1 instead of 2. The tests for i > 1 and j > 1 come first because
            // they keep the indexes from going below zero.
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[from.size()][to.size()];
}

// A whole number from 1 to `maximum`, or nothing.
std::optional<int> positiveNumber(const QString& text, int maximum) {
    // toInt() by itself would also take a sign or surrounding spaces, so "+5" and " 5" are turned
    // away here. An empty text passes this loop, having no character to object to, and is refused
    // by toInt() below.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    // `ok` is false for an empty text and for digits too many for an int, such as 99999999999. The
    // range test then refuses 0, while leading zeros do no harm: 007 is 7.
    if (!ok || value < 1 || value > maximum) return std::nullopt;
    return value;
}

// The options each command takes besides --demo, --help and --version.
bool takes(Action action, const QString& option) {
    // Each rule answers for the option names it lists. As `off` is also Action::Set, it cannot be
    // told from `set` here, and whatever one takes the other takes too.
    if (option == QLatin1String("wait")) return action == Action::Status;
    if (option == QLatin1String("format"))
        return action == Action::Status || action == Action::Watch || action == Action::List ||
               action == Action::Run;
    if (option == QLatin1String("count")) return action == Action::Watch || action == Action::Run;
    if (option == QLatin1String("interval") || option == QLatin1String("exit-on-trip"))
        return action == Action::Watch;
    if (option == QLatin1String("end") || option == QLatin1String("on-trip"))
        return action == Action::Run;
    // These names are not in kCtlOptions but come from the options shared between programs. The
    // prefix test covers the whole mqtt- family, so a new member needs no line here; plain "mqtt"
    // lacks the hyphen and is compared separately.
    if (option == QLatin1String("listen") || option == QLatin1String("http") ||
        option == QLatin1String("http-token-file") || option == QLatin1String("power-on") ||
        option == QLatin1String("watchdog") || option == QLatin1String("exit-on-loss") ||
        option == QLatin1String("mqtt") || option.startsWith(QLatin1String("mqtt-")))
        return action == Action::Serve;
    if (option == QLatin1String("serial") || option == QLatin1String("demo-load"))
        return action != Action::List;
    // `serve` and `list` are left out: the one holds a supply itself, the other looks at devices
    // attached to this computer.
    if (option == QLatin1String("connect"))
        return action == Action::Set || action == Action::Status || action == Action::Watch ||
               action == Action::Run;
    // A name without a rule above is taken by every command, as --demo is. A new option meant for
    // some commands only therefore needs its own rule, or the others will accept it and ignore it.
    return true;
}

// HOST:PORT as --listen reads it, or HOST alone for the service's own port.
std::optional<options::HostPort> serviceAddress(const QString& text) {
    // The text is tried as it stands first, so that a port the user gave wins over the default.
    // Port 0 is refused: a listener can use it to ask for any free port, but there is nothing to
    // connect to.
    if (const std::optional<options::HostPort> given = options::parseHostPort(text))
        return given->port == 0 ? std::nullopt : given;
    return options::parseHostPort(text + QLatin1Char(':') +
                                  QString::number(options::kDefaultScpiPort));
}

}  // namespace

// The command name closest to a word that is none, or nothing if all are too far off. The caller
// only mentions it in the error and does not run it.
std::optional<QString> nearestCommand(const QString& word) {
    // One slip in a short word, two in a longer one; further off it is some other word.
    const int allowed = word.size() <= 4 ? 1 : 2;
    std::optional<QString> nearest;
    // Starting one above the limit lets the single comparison below check both the limit and the
    // best so far. As it asks for strictly less, a tie goes to the name earlier in kCommandNames:
    // "statch" is two edits from both `status` and `watch`, and `status` is named.
    int nearestDistance = allowed + 1;
    for (const char* name : kCommandNames) {
        const QString candidate = QString::fromLatin1(name);
        // Capitals are ignored only for the suggestion. "SET" is not accepted as a command, since
        // parseCommandLine() compares exactly, but it comes out here at distance 0 and so names
        // `set`.
        const int distance = editDistance(word.toLower(), candidate);
        if (distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// On success the command is filled and the error empty; on a refusal it is the other way round.
// Values are only read and stored here: nothing is sent to a supply.
CommandOrError parseCommandLine(const QStringList& arguments) {
    options::ProgramOptionsOrError read =
        options::readProgramOptions(arguments, options::Supply::ByDemoOption, kCtlOptions);
    if (!read.options) return usageError(read.error);
    Command command;
    command.program = std::move(*read.options);
    // Taken after the move, because read.options has given up its contents by then. It points into
    // `command`, which stays in place until the function returns.
    const options::ParsedOptions& parser = command.program.parsed;
    // Asked before the words are looked at, so `zdroj-ctl --help` needs no command and `zdroj-ctl
    // set --help` does not complain of missing operands. Help also wins when --version is given
    // with it. Both spellings are separate names in the table, hence two tests.
    if (parser.isSet(QStringLiteral("h")) || parser.isSet(QStringLiteral("help")))
        return {command, {}};
    if (parser.isSet(QStringLiteral("version"))) {
        command.action = Action::Version;
        return {command, {}};
    }

    // A copy, because taking the command's name off the front changes the list. From then on
    // words[0] is the first operand.
    QStringList words = parser.positional;
    if (words.isEmpty())
        return usageError(
            QStringLiteral("Chybí příkaz: set, off, status, watch, run, serve nebo list."));
    const QString name = words.takeFirst();
    // How many operands the command wants. It stays 0 for all but `set` and `run`, so that the
    // check for extra words below refuses any operand given to the others.
    int wantedWords = 0;
    if (name == QLatin1String("set")) {
        command.action = Action::Set;
        wantedWords = 2;
    } else if (name == QLatin1String("off")) {
        command.action = Action::Set;  // set 0 0
    } else if (name == QLatin1String("status")) {
        command.action = Action::Status;
    } else if (name == QLatin1String("watch")) {
        command.action = Action::Watch;
    } else if (name == QLatin1String("serve")) {
        command.action = Action::Serve;
    } else if (name == QLatin1String("list")) {
        command.action = Action::List;
    } else if (name == QLatin1String("run")) {
        command.action = Action::Run;
        wantedWords = 1;
    } else {
        const std::optional<QString> nearest = nearestCommand(name);
        return usageError(QStringLiteral("Neznámý příkaz: ") + name +
                          (nearest ? QStringLiteral(" (nejbližší je ") + *nearest + QLatin1Char(')')
                                   : QString()));
    }

    // `off` has the same action but wants no words, and this second condition is what keeps it
    // from being asked for a voltage and a current.
    if (command.action == Action::Set && wantedWords == 2) {
        if (words.isEmpty()) return usageError(QStringLiteral("Chybí napětí a proudová pojistka."));
        if (words.size() == 1) return usageError(QStringLiteral("Chybí proudová pojistka."));
        // The voltage is read first, so with two bad operands the error is about the voltage.
        // Codes count the smallest steps, 0.1 V and 0.01 A: `set 12.3 1.5` gives 123 and 150.
        const TypedCode voltage = readTypedCode(words[0], kTypedVoltage);
        if (!voltage.ok()) return usageError(voltage.refusal);
        const TypedCode current = readTypedCode(words[1], kTypedCurrent);
        if (!current.ok()) return usageError(current.refusal);
        command.voltageCode = voltage.code;
        command.currentCode = current.code;
    }
    if (command.action == Action::Run) {
        if (words.isEmpty()) return usageError(QStringLiteral("Chybí soubor s profilem."));
        // Only the path is kept. Whether the file exists and its rows are right is not found out
        // here.
        command.profile = words[0];
    }
    // The index is that of the first word too many: `set 1 2 3` names 3 and `off 5` names 5. Too
    // few words have been refused above, with a message saying what is missing.
    if (words.size() > wantedWords) return usageError(texts::extraArgument(words[wantedWords]));

    // Done before any value below is converted, so `set --wait abc` is told that `set` has no such
    // option, not that abc is no time. The message uses the name as typed, which keeps `off` from
    // being called `set`. The blocks below rely on this check and mostly do not ask for the action
    // again.
    for (const QString& option : parser.names)
        if (!takes(command.action, option))
            return usageError(QStringLiteral("Příkaz ") + name + QStringLiteral(" nemá volbu --") +
                              option);

    if (parser.isSet(QStringLiteral("wait"))) {
        const TypedCode wait = readTypedCode(parser.value(QStringLiteral("wait")), kWaitSeconds);
        if (!wait.ok()) return usageError(wait.refusal);
        command.wait = std::chrono::milliseconds(wait.code);
    }
    if (parser.isSet(QStringLiteral("interval"))) {
        // Whole milliseconds only, and 0 is refused, so the period can never be empty.
        const std::optional<int> interval =
            positiveNumber(parser.value(QStringLiteral("interval")), kLongestInterval);
        if (!interval)
            return usageError(QStringLiteral("--interval chce celý počet milisekund od 1 do ") +
                              QString::number(kLongestInterval) + QLatin1Char('.'));
        command.interval = std::chrono::milliseconds(*interval);
    }
    // --count means rounds of the list for `run` and printed lines for `watch`; takes() has let
    // through no other command. The two have separate fields and limits, which is why the action
    // is asked here.
    if (parser.isSet(QStringLiteral("count")) && command.action == Action::Run) {
        const QString rounds = parser.value(QStringLiteral("count"));
        // Compared before the number is read, since positiveNumber() refuses letters. An empty
        // count in the sequence stands for repeating without end, not for a missing value.
        if (rounds == QLatin1String("inf")) {
            command.sequence.count = std::nullopt;
        } else if (const std::optional<int> given =
                       positiveNumber(rounds, int(kMostSequenceRounds))) {
            command.sequence.count = *given;
        } else {
            return usageError(QStringLiteral("--count chce u run počet kol od 1 do %1 nebo inf.")
                                  .arg(kMostSequenceRounds));
        }
    } else if (parser.isSet(QStringLiteral("count"))) {
        // The limit fits into a 32-bit int. Here an empty result means that the text was refused,
        // and the next line turns it into an error, so an empty count never leaves this block.
        command.count = positiveNumber(parser.value(QStringLiteral("count")), 1'000'000'000);
        if (!command.count)
            return usageError(QStringLiteral("--count chce celý počet řádků od 1 výše."));
    }
    if (parser.isSet(QStringLiteral("format"))) {
        // Compared exactly, so CSV in capitals is refused. Without the option the command keeps
        // the format it was constructed with.
        const QString format = parser.value(QStringLiteral("format"));
        if (format == QLatin1String("text")) {
            command.format = OutputFormat::Text;
        } else if (format == QLatin1String("csv")) {
            command.format = OutputFormat::Csv;
        } else if (format == QLatin1String("json")) {
            command.format = OutputFormat::Json;
        } else {
            return usageError(QStringLiteral("Neznámý formát: ") + format +
                              QStringLiteral(" (text, csv nebo json)"));
        }
    }
    if (parser.isSet(QStringLiteral("end"))) {
        // An unknown word is refused, not replaced by the default, because the choice decides
        // whether the output goes to 0 V and 0 A after the list or stays at the last step's
        // setting.
        const QString end = parser.value(QStringLiteral("end"));
        if (end == QLatin1String("off")) {
            command.sequence.end = SequenceEnd::Off;
        } else if (end == QLatin1String("hold")) {
            command.sequence.end = SequenceEnd::Hold;
        } else {
            return usageError(QStringLiteral("--end chce off nebo hold, ne „") + end +
                              QStringLiteral("“."));
        }
    }
    if (parser.isSet(QStringLiteral("on-trip"))) {
        // Strict for the same reason: it decides whether the list goes on after the fuse has
        // tripped.
        const QString onTrip = parser.value(QStringLiteral("on-trip"));
        if (onTrip == QLatin1String("stop")) {
            command.sequence.onTrip = SequenceOnTrip::Stop;
        } else if (onTrip == QLatin1String("continue")) {
            command.sequence.onTrip = SequenceOnTrip::Continue;
        } else {
            return usageError(QStringLiteral("--on-trip chce stop nebo continue, ne „") + onTrip +
                              QStringLiteral("“."));
        }
    }
    // Needs no look at the action: takes() has refused these two flags for every command but their
    // own, so elsewhere they come out false.
    command.exitOnTrip = parser.isSet(QStringLiteral("exit-on-trip"));
    command.exitOnLoss = parser.isSet(QStringLiteral("exit-on-loss"));
    if (parser.isSet(QStringLiteral("watchdog"))) {
        // 0 is refused as well, so it cannot be used to say "no watchdog"; that is said by leaving
        // the option out, and the field then stays as constructed.
        command.watchdogSeconds = positiveNumber(parser.value(QStringLiteral("watchdog")), 3600);
        if (!command.watchdogSeconds)
            return usageError(QStringLiteral("--watchdog chce celý počet sekund od 1 do 3600."));
    }
    if (parser.isSet(QStringLiteral("connect"))) {
        const QString given = parser.value(QStringLiteral("connect"));
        command.connect = serviceAddress(given);
        if (!command.connect)
            return usageError(QStringLiteral("--connect chce adresu služby SCPI, např. 127.0.0.1, "
                                             "127.0.0.1:5025 nebo [::1]:5025, ne „") +
                              given + QStringLiteral("“."));
        // The supply is the service's: nothing here chooses or simulates one.
        for (const char* own : {"demo", "demo-load", "serial"})
            if (parser.isSet(QString::fromLatin1(own)))
                return usageError(QStringLiteral("--") + QString::fromLatin1(own) +
                                  QStringLiteral(" nejde s volbou --connect: zdroj je služby."));
    }
    // Filled in last and for `serve` alone, so that whoever runs that command always finds an
    // address. The default is the loopback address: other computers can reach the service only if
    // --listen says so.
    if (command.action == Action::Serve && !command.program.listen)
        command.program.listen =
            options::HostPort{QHostAddress(QHostAddress::LocalHost), options::kDefaultScpiPort};
    return {command, {}};
}

namespace {

// Builds the end of the help from kExitCodeTexts, one entry after another, each closed by a line
// break.
QString exitCodeList() {
    QString list;
    // arg() works on the short pattern alone, before the text is joined on, so a percent sign in
    // an explanation would be printed as it stands. fromUtf8() is needed for the Czech letters.
    for (const ExitCodeText& entry : kExitCodeTexts)
        list += QStringLiteral("  %1  ").arg(int(entry.code)) + QString::fromUtf8(entry.text) +
                QLatin1Char('\n');
    return list;
}

}  // namespace

// The ranges and defaults in this text are typed by hand, while parseCommandLine() enforces its
// own numbers, such as 1 to 3600 for the watchdog. A change to one has to be made in the other
// too; only the exit codes at the end follow their table.
QString helpText() {
    // A raw string: spaces and line breaks are printed just as they stand, so the columns are
    // lined up by hand. A closing bracket directly followed by a straight double quote would end
    // it early.
    return QStringLiteral(R"(Použití: zdroj-ctl [--demo] PŘÍKAZ [VOLBY]
        zdroj-ctl --connect HOST[:PORT] set|off|status|watch|run [VOLBY]

Ovládá laboratorní zdroj 0-24 V, 0-2 A na USB z příkazové řádky, když okno zdroj neběží;
s --connect přes SCPI zdroj, který drží okno (--listen) nebo serve.

Příkazy:
  set VOLTY AMPÉRY   nastaví napětí (0 až 24,0 V po 0,1 V) a proudovou pojistku
                     (0 až 2,00 A po 0,01 A), např. set 12.3 1.5 nebo set 12,3 1,5
  off                totéž co set 0 0
  status             jednou zjistí stav pojistky a skutečné hodnoty, pokud je zdroj
                     nabídne do konce čekání
  watch              sleduje zdroj jako okno a vypíše řádek s časem, stavem pojistky
                     a skutečnými hodnotami při každé změně; končí na Ctrl+C (SIGINT),
                     SIGTERM nebo SIGHUP
  serve              drží zdroj jako watch a obsluhuje ho příkazy SCPI po TCP (PyVISA,
                     pymeasure); končí na Ctrl+C (SIGINT), SIGTERM nebo SIGHUP; zdroj
                     odpojený hledá každou sekundu znovu a klienti zatím zůstávají
  list               vypíše připojená zařízení FTDI: produkt, sériové číslo a zda jde
                     zdroj použít; nic neotevře ani neodešle; kód 0, je-li některý
                     použitelný, jinak 1
  run PROFIL.csv     projde seznam kroků ze souboru: na každém kroku nastaví napětí
                     a pojistku v jeho plánovaný čas (start + prodlevy před ním)
                     a vypíše řádek se skutečným a plánovaným startem a zpožděním;
                     řádky souboru napětí,pojistka,prodleva_s (desetinná tečka), nebo
                     jak je ukládá český Excel: středníky a desetinná čárka; záhlaví
                     smí být; prodleva 0,25 až 3600 s, nejvýš 10000 kroků; chybný
                     řádek: kód 2 s jeho číslem a nic se neodešle; Ctrl+C, SIGTERM nebo
                     SIGHUP seznam zastaví s koncovým stavem, kód 0

Volby:
  --demo             simulovaný zdroj místo USB (každý příkaz)
  --demo-load OHMY   s --demo: zátěž simulovaného zdroje v ohmech (výchozí 10; 0,1 až
                     1000000); pojistka vypadne, když napětí / zátěž překročí pojistku
  --serial ČÍSLO     jen zdroj s tímto sériovým číslem USB (každý příkaz kromě list)
  --wait SEKUNDY     status: jak dlouho čekat na skutečné hodnoty (výchozí 2)
  --format FORMÁT    status, watch, run, list: text (výchozí), csv (s řádkem záhlaví) nebo json
                     (jeden objekt na řádek); pole: time, fuse_tripped, voltage_v,
                     current_limit_a; u run time, step, round, voltage_v,
                     current_limit_a, planned_time, lateness_ms; u list jedno pole objektů ([], když žádný není)
                     s poli vendor_product, bus, device, product, serial, usable, reason
  --interval MS      watch: perioda dotazů v milisekundách (výchozí 100)
  --count N          watch: skončí po N řádcích
  --count N|inf      run: kolikrát seznam projít (1 až 1000000, výchozí 1; inf bez
                     konce)
  --end off|hold     run: po konci 0 V a 0 A (off, výchozí), nebo nastavení
                     posledního kroku zůstane (hold)
  --on-trip stop|continue
                     run: vypadlá pojistka seznam zastaví s koncovým stavem (stop,
                     výchozí, kód 3), nebo seznam pokračuje (continue)
  --exit-on-trip     watch: skončí s kódem 3, jakmile pojistka vypadne
  --listen HOST:PORT serve: kde naslouchat (výchozí 127.0.0.1:5025; IPv6 jako
                     [::1]:5025); adresa mimo tento počítač dá zdroj každému, kdo ji
                     dosáhne
  --http HOST:PORT   serve: také stránka pro prohlížeč na této adrese (např.
                     127.0.0.1:8080); z jiných počítačů jen ke čtení, není-li token
  --http-token-file SOUBOR
                     serve: token ze souboru (jen pro vás čitelného), s nímž stránku
                     z jiného počítače lze i nastavit; sítí jde nešifrovaný
  --power-on NAPĚTÍ,PROUD
                     serve: co nastaví „zapnuto“ (PUT 1 na /power/0, labgrid) místo
                     posledního nastavení nad 0 V; např. 12.3,1.5 nebo 12,3;1,5
  --mqtt URL         serve: také na brokeru MQTT (mqtt://HOST[:PORT], mqtts:// se
                     šifrováním): stav, dostupnost a objevení pro Home Assistant pod
                     předponou, příkazy PŘEDPONA/set a PŘEDPONA/off; jen v Linuxu
  --mqtt-ca SOUBOR   serve: certifikát CA, proti němuž ověřit broker mqtts://
  --mqtt-user JMÉNO --mqtt-password-file SOUBOR
                     serve: uživatel brokeru a heslo ze souboru (jen pro vás čitelného)
  --mqtt-topic PŘEDPONA
                     serve: předpona témat (výchozí zdroj/ a sériové číslo zdroje,
                     bez něj jméno počítače)
  --exit-on-loss     serve: skončí s kódem 1, když se zdroj ztratí, místo čekání na něj
  --watchdog SEKUNDY serve: hlídací časovač od startu (1 až 3600 s): neozve-li se tolik
                     sekund žádný klient SCPI, zdroj se nastaví na 0 V a 0 A a další
                     nastavení čekají na OUTP:PROT:CLE
  --connect HOST[:PORT]
                     set, off, status, watch, run: přes SCPI ke službě na této adrese
                     (okno s --listen nebo serve; výchozí port 5025; IPv6 jako
                     [::1]:5025) místo USB; výstup, formáty a kódy jako bez ní; run
                     běží na seznamovém stroji služby
  -h, --help         tato nápověda
  --version          verze programu

Návratové kódy:
)") + exitCodeList();
}

// ZDROJ_VERSION has to be a macro that expands to a string literal, because the three pieces are
// joined at compile time. The line break is part of the text.
QString versionText() { return QStringLiteral("zdroj-ctl " ZDROJ_VERSION "\n"); }

}  // namespace zdroj::ctl
