// zdroj-ctl's commands on the supply's model: set as the window's "Nastavit" sends it, status
// and watch as the window's poll reads the supply.
#include "ctl/commands.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "ctl/command_line.h"
#include "ctl/command_run.h"
#include "ctl/output_format.h"
#include "ctl/remote_commands.h"
#include "ctl/texts.h"
#include "host/front_end_host.h"
#include "model/profile_file.h"
#include "model/supply_model.h"
#include "model/texts.h"

namespace zdroj::ctl {

namespace {

// What zdroj-ctl tells when the supply could not be opened: the cause in the user's words, then
// the reasons found, one line each; exit code 4 when another program holds it (the window, most
// likely), 1 for every other cause.
int toldOpenFailure(const SupplyError& error, const std::optional<std::string>& serial,
                    std::ostream& err) {
    const bool inUse = error.reason() == OpenFailure::InUse;
    QString message = diagnosticLine(inUse ? texts::supplyInUse() : texts::notConnected());
    for (const QString& line :
         texts::openFailureLines(error.devicesFound(), error.reason(), serial))
        message += diagnosticLine(line);
    writeNow(err, message);
    return inUse ? kInUse : kSupplyFailed;
}

// What a command that got no answer tells: the loss with how it was seen when the supply is
// gone, otherwise the window's "Chyba komunikace".
int toldNoAnswer(const SupplyModel& model, std::ostream& err) {
    if (model.supplyLost())
        writeNow(err, diagnosticLine(texts::notConnected()) +
                          diagnosticLine(texts::lossLine(model.loss())));
    else
        writeNow(err, diagnosticLine(texts::communicationError()));
    return kSupplyFailed;
}

SupplyState stateOf(const SupplyModel& model) { return {model.fuseTripped(), model.reported()}; }

std::chrono::milliseconds wholeMilliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

// set and off: one setting exchange, exactly as the window's "Nastavit" sends it. A closing
// signal lets it finish: it is a single exchange.
int setOutput(SupplyModel& model, const Command& command, const CtlEnvironment& environment) {
    LoopRun run;
    // The parser let through only codes within the bars' ranges, which fit in a byte.
    const Codes codes{static_cast<std::uint8_t>(command.voltageCode),
                      static_cast<std::uint8_t>(command.currentCode)};
    model.requestSetting(&environment, codes, [&](SettingResult result) {
        if (result != SettingResult::Confirmed)
            return run.end(toldNoAnswer(model, *environment.err));
        // Set either way; whether its line could be written decides the exit code.
        run.end(writeOut(environment, settingLine(command.voltageCode, command.currentCode))
                    .value_or(kSuccess));
    });
    return run.exec();
}

// status: the fuse at once, and the actual values if the supply offers them within the wait.
int showStatus(SupplyModel& model, const Command& command, const CtlEnvironment& environment) {
    LoopRun run;
    const auto deadline = environment.now() + command.wait;
    bool answered = false;
    const auto tellState = [&] {
        // Not one poll was answered: there is nothing to tell but why.
        if (!answered) return run.end(toldNoAnswer(model, *environment.err));
        run.end(writeOut(environment,
                         headerLine(command.format) +
                             readingLine(command.format, environment.localTime(), stateOf(model)))
                    .value_or(kSuccess));
    };
    std::function<void()> poll = [&] {
        const auto pollStart = environment.now();
        model.requestPoll([&, pollStart](bool pollAnswered) {
            answered = answered || pollAnswered;
            if (pollAnswered && model.reported()) return tellState();
            const auto now = environment.now();
            if (now >= deadline || environment.stopRequested() || model.supplyLost())
                return tellState();
            const auto untilNext = pollStart + protocol::kPollInterval - now;
            environment.after(run.context(),
                              wholeMilliseconds(std::min<std::chrono::steady_clock::duration>(
                                  untilNext, deadline - now)),
                              poll);
        });
    };
    poll();
    return run.exec();
}

// watch: the window's poll, written down one line per change.
int watchSupply(SupplyModel& model, const Command& command, const CtlEnvironment& environment) {
    if (const auto failed = writeOut(environment, headerLine(command.format))) return *failed;
    LoopRun run;
    std::optional<SupplyState> last;
    int lines = 0;
    std::function<void()> poll = [&] {
        if (environment.stopRequested()) return run.end(kSuccess);
        const auto pollStart = environment.now();
        model.requestPoll([&, pollStart](bool answered) {
            if (answered && stateOf(model) != last) {
                last = stateOf(model);
                if (const auto failed = writeOut(
                        environment, readingLine(command.format, environment.localTime(), *last)))
                    return run.end(*failed);
                ++lines;
            }
            if (answered && command.exitOnTrip && model.fuseTripped()) {
                writeNow(*environment.err, diagnosticLine(QStringLiteral("Pojistka vypadla.")));
                return run.end(kFuseTripped);
            }
            if (command.count && lines >= *command.count) return run.end(kSuccess);
            if (model.supplyLost()) return run.end(toldNoAnswer(model, *environment.err));
            // Like the window's timer: the next poll one interval after this one began, at once
            // when this one took longer.
            const auto untilNext = pollStart + command.interval - environment.now();
            if (untilNext > decltype(untilNext)::zero() && !environment.stopRequested())
                environment.after(run.context(), wholeMilliseconds(untilNext), poll);
            else
                poll();
        });
    };
    // A closing signal, or the reader gone, also between lines.
    environment.onStop(run.context(), [&] { run.end(kSuccess); });
    poll();
    return run.exec();
}

// run: the list on the model's engine, one line per step as it starts. A closing signal or the
// reader gone stops it, the end state sent before the run ends.
int runSequence(SupplyModel& model, const Command& command, const CtlEnvironment& environment) {
    if (const auto failed = writeOut(environment, stepHeaderLine(command.format))) return *failed;
    LoopRun run;
    const SequenceList& list = command.sequence;
    std::optional<int> exitOnceEnded;  // a stop asked for: the exit code when the list has ended
    const auto stop = [&](int exitCode) {
        if (exitOnceEnded) return;
        exitOnceEnded = exitCode;
        if (!model.abortSequence(&environment)) run.end(exitCode);
    };
    QObject::connect(
        &model, &SupplyModel::sequenceStepStarted, run.context(),
        [&](std::size_t step, long long round, qint64 plannedMs, qint64 lateMicros) {
            const StepStart start{
                step,       list.steps.size(),      round,
                list.count, list.steps[step].codes, QDateTime::fromMSecsSinceEpoch(plannedMs),
                lateMicros};
            if (const auto failed = writeOut(environment, stepLine(command.format, start)))
                stop(*failed);
        });
    QObject::connect(
        &model, &SupplyModel::sequenceEnded, run.context(), [&](SequenceOutcome outcome) {
            switch (outcome) {
                case SequenceOutcome::Tripped:
                    writeNow(*environment.err,
                             diagnosticLine(QStringLiteral("Pojistka vypadla; seznam zastaven.")));
                    return run.end(kFuseTripped);
                case SequenceOutcome::Lost:
                case SequenceOutcome::WatchdogTripped:
                    return run.end(toldNoAnswer(model, *environment.err));
                case SequenceOutcome::Completed:
                case SequenceOutcome::Aborted:
                case SequenceOutcome::Closed:
                    return run.end(exitOnceEnded.value_or(kSuccess));
            }
        });
    environment.onStop(run.context(), [&] { stop(kSuccess); });
    model.start();
    if (model.startSequence(&environment, list, QStringLiteral("zdroj-ctl")) != Refusal::None)
        return toldNoAnswer(model, *environment.err);
    if (environment.stopRequested()) stop(kSuccess);
    return run.exec();
}

// serve: holds the supply as watch does, polling it as the window does, and serves SCPI until
// a closing signal. A supply lost (also while it opened) is waited for, its return told by the
// host; with --exit-on-loss the loss ends it. A service other computers reach is announced on
// the local network while the supply is there.
int serveScpi(SupplyModel& model, host::FrontEndHost& frontEnds, const Command& command,
              const CtlEnvironment& environment) {
    using OnLoss = host::FrontEndHost::OnLoss;
    frontEnds.serve(model, command.exitOnLoss ? OnLoss::Close : OnLoss::WaitForReturn);
    if (command.watchdogSeconds) model.armWatchdog(std::chrono::seconds(*command.watchdogSeconds));
    LoopRun run;
    QObject::connect(&model, &SupplyModel::lost, run.context(), [&](SupplyLoss loss) {
        if (command.exitOnLoss) return run.end(toldNoAnswer(model, *environment.err));
        writeNow(*environment.err, diagnosticLine(texts::lossLine(loss)));
    });
    environment.onStop(run.context(), [&] { run.end(kSuccess); });
    model.start();
    return run.exec();
}

// list: every FTDI device and whether it can be used as the supply, without claiming any.
int listDevices(Bridge& bridge, const Command& command, const CtlEnvironment& environment) {
    const std::vector<FoundDevice> found = bridge.survey(protocol::kDescription);
    const bool usable = std::any_of(found.begin(), found.end(), [](const FoundDevice& device) {
        return texts::accessWords(device, protocol::kDescription).usable;
    });
    if (const auto failed = writeOut(environment, deviceList(command.format, found)))
        return *failed;
    if (found.empty())
        writeNow(*environment.err, diagnosticLine(bridge.driverMissing() ? texts::driverMissing()
                                                                         : texts::noFtdiDevice()));
    return usable ? kSuccess : kSupplyFailed;
}

}  // namespace

bool writeNow(std::ostream& stream, const QString& text) {
    stream << text.toStdString() << std::flush;
    return stream.good();
}

QString diagnosticLine(const QString& line) {
    return QStringLiteral("zdroj-ctl: ") + line + QLatin1Char('\n');
}

std::optional<int> writeOut(const CtlEnvironment& environment, const QString& text) {
    errno = 0;
    if (writeNow(*environment.out, text)) return std::nullopt;
    const int error = errno;
    if (environment.readerGone()) return kSuccess;
    writeNow(*environment.err, diagnosticLine(texts::outputFailed(error)));
    return kOutputFailed;
}

int runCtl(const QStringList& arguments, const CtlEnvironment& environment) {
    const CommandOrError parsed = parseCommandLine(arguments);
    if (!parsed.command) {
        writeNow(*environment.err, parsed.error + QLatin1Char('\n'));
        return kUsage;
    }
    Command command = *parsed.command;
    if (command.action == Action::Help) {
        return writeOut(environment, helpText()).value_or(kSuccess);
    }
    if (command.action == Action::Version) {
        return writeOut(environment, versionText()).value_or(kSuccess);
    }

    // The whole profile is read before anything is opened or sent.
    if (command.action == Action::Run) {
        QFile file(command.profile);
        if (!file.open(QIODevice::ReadOnly)) {
            writeNow(*environment.err, diagnosticLine(texts::profileUnreadable(command.profile)));
            return kUsage;
        }
        ProfileOrRefusal read = readProfile(file.readAll());
        if (!read.ok()) {
            writeNow(*environment.err,
                     diagnosticLine(command.profile + QStringLiteral(": ") + read.refusal));
            return kUsage;
        }
        command.sequence.steps = std::move(read.steps);
    }

    if (command.connect) return runOverScpi(command, environment);

    if (command.action == Action::List) {
        const std::unique_ptr<Bridge> bridge =
            environment.makeBridge(command.program.demo, command.program.demoLoadOhms);
        return listDevices(*bridge, command, environment);
    }

    const options::ProgramOptions& program = command.program;
    // The link times its failed polls on the same clock as watch's interval.
    auto link =
        std::make_unique<SupplyLink>(environment.makeBridge(program.demo, program.demoLoadOhms),
                                     environment.linkSleep, environment.now);
    link->setWantedSerial(program.serial);
    SupplyModel model(std::move(link), environment.exchanges);
    // serve waits for a lost supply, looking for it again, unless it is to end with the loss.
    model.rideOutLoss(command.action == Action::Serve && !command.exitOnLoss);
    // serve listens before it opens the supply, so that an address or a token file it cannot
    // have leaves the supply untouched.
    std::optional<host::FrontEndHost> frontEnds;
    if (command.action == Action::Serve) {
        frontEnds.emplace(
            [&](const QString& line) { writeNow(*environment.err, diagnosticLine(line)); },
            ZDROJ_VERSION);
        if (!frontEnds->listen(program))
            return frontEnds->commandLineRefused() ? kUsage : kSupplyFailed;
    }

    try {
        model.open();
    } catch (const SupplyError& error) {
        return toldOpenFailure(error, program.serial, *environment.err);
    }
    if (const std::optional<QString> others =
            texts::otherSupplies(model.devicesFound(), program.serial))
        writeNow(*environment.err, diagnosticLine(*others));
    environment.started();
    int exitCode = kSuccess;
    switch (command.action) {
        case Action::Set:
            exitCode = setOutput(model, command, environment);
            break;
        case Action::Status:
            exitCode = showStatus(model, command, environment);
            break;
        case Action::Watch:
            exitCode = watchSupply(model, command, environment);
            break;
        case Action::Run:
            exitCode = runSequence(model, command, environment);
            break;
        case Action::Serve:
            exitCode = serveScpi(model, *frontEnds, command, environment);
            frontEnds->close();
            break;
        case Action::List:
        case Action::Help:
        case Action::Version:
            break;
    }
    model.close();
    return exitCode;
}

}  // namespace zdroj::ctl
