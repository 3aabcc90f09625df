#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>

#include "model/sequence.h"
#include "options/program_options.h"

namespace zdroj::ctl {

// What zdroj-ctl's exit code tells a script; --help, the manual page and the README list them.
enum ExitCode : int {
    kSuccess = 0,
    kSupplyFailed = 1,  // not connected, a wrong or missing echo, no answer, the supply lost
    kUsage = 2,         // a bad command line: nothing was opened or sent
    kFuseTripped = 3,   // watch --exit-on-trip saw the fuse trip; run's list was stopped by a trip
    kInUse = 4,         // the supply is there but another program holds the bridge
    kOutputFailed = 5,  // standard output could not be written (a full disk, a closed output)
    kLocked = 6,        // --connect: the service refused the setting, another client holds its lock
};

enum class Action { Set, Status, Watch, Serve, List, Run, Help, Version };
enum class OutputFormat { Text, Csv, Json };

// One run of zdroj-ctl as its command line asks for it, with the values already checked: the
// options every program takes, and zdroj-ctl's own on top.
struct Command {
    Action action = Action::Help;
    // --demo, --demo-load, --serial; for serve --listen (127.0.0.1:5025 when not given),
    // --http and --http-token-file.
    options::ProgramOptions program;
    int voltageCode = 0;  // set, off
    int currentCode = 0;
    std::chrono::milliseconds wait{2000};     // status: how long to wait for actual values
    std::chrono::milliseconds interval{100};  // watch: the window's poll
    std::optional<int> count;                 // watch: lines to write before ending
    QString profile;                          // run: the profile file as given
    SequenceList sequence;  // run: rounds, end and trip from the options; steps from the file
    OutputFormat format = OutputFormat::Text;
    bool exitOnTrip = false;
    bool exitOnLoss = false;             // serve: end with the loss rather than wait for the supply
    std::optional<int> watchdogSeconds;  // serve: the watchdog armed from the start
    // --connect: status, set, off and watch over SCPI to the service there instead of the USB
    // bridge.
    std::optional<options::HostPort> connect;
};

struct CommandOrError {
    std::optional<Command> command;
    QString error;  // in Czech, for standard error, when there is no command
};

// `arguments` as main() gets them, the program's name first.
CommandOrError parseCommandLine(const QStringList& arguments);

// The command nearest to a mistyped `word` ("stauts": "status"), when one is near enough to be
// meant.
std::optional<QString> nearestCommand(const QString& word);

// The text of --help, with the exit codes.
QString helpText();
QString versionText();

}  // namespace zdroj::ctl
