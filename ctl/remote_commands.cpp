// zdroj-ctl --connect: the commands on a supply another program holds, through its SCPI service.
#include "ctl/remote_commands.h"

#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include "ctl/command_run.h"
#include "ctl/output_format.h"
#include "ctl/remote_list.h"
#include "ctl/scpi_client.h"
#include "ctl/texts.h"
#include "link/protocol.h"
#include "model/texts.h"

namespace zdroj::ctl {

namespace {

// One line, so that the fuse and the values are one moment's: the questionable condition, the
// voltage last reported and the current fuse (the programmed one, which the supply echoes and
// reports; SCPI's MEAS:CURR? is the output current, which it does not report).
const QByteArray kStateQuery = QByteArrayLiteral("STAT:QUES:COND?;:MEAS:VOLT?;:CURR?");
// The questionable condition's bits (the README's SCPI section).
constexpr int kFuseTrippedBit = 0x0002;
constexpr int kSupplyLostBit = 0x0200;
// A setting's error while the service waits for its supply to come back.
constexpr char kSupplyLostError[] = R"(-240,"Hardware error; supply lost")";
// SCPI's not-a-number: nothing reported yet.
const QByteArray kNotANumber = QByteArrayLiteral("9.91E+37");
// The supply reports codes up to 255 in the settings' steps.
constexpr protocol::Scale kReportedVolts{255, protocol::kVoltage.decimals};
constexpr protocol::Scale kReportedAmperes{255, protocol::kCurrent.decimals};

struct ServiceState {
    SupplyState supply;
    bool supplyLost = false;
};

std::optional<int> reportedCode(const QByteArray& text, const protocol::Scale& scale) {
    const protocol::CodeOrError read =
        protocol::parseCode(std::string_view(text.constData(), text.size()), scale);
    return read.ok() ? std::optional<int>(read.code) : std::nullopt;
}

// The answer to kStateQuery, nothing for one that is not.
std::optional<ServiceState> readState(const QByteArray& answer) {
    const QList<QByteArray> fields = answer.split(';');
    if (fields.size() != 3) return std::nullopt;
    bool isNumber = false;
    const int condition = fields[0].toInt(&isNumber);
    if (!isNumber || condition < 0) return std::nullopt;
    ServiceState state;
    state.supply.fuseTripped = (condition & kFuseTrippedBit) != 0;
    state.supplyLost = (condition & kSupplyLostBit) != 0;
    if (fields[1] == kNotANumber || fields[2] == kNotANumber) return state;
    const std::optional<int> volts = reportedCode(fields[1], kReportedVolts);
    const std::optional<int> amperes = reportedCode(fields[2], kReportedAmperes);
    if (!volts || !amperes) return std::nullopt;
    state.supply.values =
        Codes{static_cast<std::uint8_t>(*volts), static_cast<std::uint8_t>(*amperes)};
    return state;
}

// Who holds the lock, from the service's refusal of a setting under it.
std::optional<QString> lockOwner(const QString& error) {
    static const QRegularExpression refusal(
        QStringLiteral(R"re(^-203,"Command protected; held by (.+)"$)re"));
    const QRegularExpressionMatch match = refusal.match(error);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::chrono::milliseconds wholeMilliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

// One command's run over one connection.
class RemoteRun {
  public:
    RemoteRun(const Command& command, const CtlEnvironment& environment)
        : command_(command), environment_(environment), client_(environment.scpiTimeout) {
        QObject::connect(&client_, &ScpiClient::failed, run_.context(),
                         [this](const QString& reason) { endTelling(reason, kSupplyFailed); });
        QObject::connect(&client_, &ScpiClient::connected, run_.context(), [this] {
            environment_.started();
            begin();
        });
    }

    int exec() {
        client_.connectTo(*command_.connect);
        return run_.exec();
    }

  private:
    void begin() {
        switch (command_.action) {
            case Action::Set:
                return set();
            case Action::Status:
                return status();
            case Action::Watch:
                return watch();
            case Action::Run:
                return runList();
            case Action::Serve:
            case Action::List:
            case Action::Help:
            case Action::Version:
                break;  // the command line takes --connect with the four above only
        }
    }

    // Once: what the connection does after the end (its close, a late answer) is not told.
    void endTelling(const QString& reason, int exitCode) {
        if (run_.ended()) return;
        writeNow(*environment_.err, diagnosticLine(reason));
        run_.end(exitCode);
    }
    // An error line in place of an answer is the service's refusal (a 17th client's -310), any
    // other is not the service of a supply.
    void endUnexpected(const QByteArray& answer) {
        static const QRegularExpression error(QStringLiteral(R"re(^-\d+,".*"$)re"));
        const QString text = QString::fromUtf8(answer);
        endTelling(error.match(text).hasMatch()
                       ? texts::serviceError(client_.addressText(), text)
                       : texts::serviceAnswered(client_.addressText(), text),
                   kSupplyFailed);
    }
    // As on the bridge: the window's words for a supply that is not there, then how it was seen.
    void endLost() {
        writeNow(*environment_.err, diagnosticLine(texts::notConnected()));
        endTelling(texts::serviceLostSupply(client_.addressText()), kSupplyFailed);
    }

    // set and off: both values in one line, so that they are one setting, and its outcome.
    void set() {
        const QByteArray line = "APPL " +
                                QByteArray::fromStdString(
                                    protocol::codeText(command_.voltageCode, protocol::kVoltage)) +
                                ',' +
                                QByteArray::fromStdString(
                                    protocol::codeText(command_.currentCode, protocol::kCurrent)) +
                                ";*OPC?;SYST:ERR?";
        client_.ask(line, [this](const QByteArray& answer) {
            // "1" once the setting has ended, then the oldest error, whose text may hold a ';'.
            const qsizetype semicolon = answer.indexOf(';');
            if (semicolon < 0 || answer.left(semicolon) != "1") return endUnexpected(answer);
            const QString error = QString::fromUtf8(answer.mid(semicolon + 1));
            if (error.startsWith(QLatin1String("0,")))
                return run_.end(
                    writeOut(environment_, settingLine(command_.voltageCode, command_.currentCode))
                        .value_or(kSuccess));
            if (const std::optional<QString> owner = lockOwner(error))
                return endTelling(texts::lockedBy(*owner), kLocked);
            if (error == QLatin1String(kSupplyLostError)) return endLost();
            endTelling(texts::settingRefused(client_.addressText(), error), kSupplyFailed);
        });
    }

    // Asks for the state and hands it on; ends the run when the answer is none or the supply is
    // lost.
    void askState(std::function<void(const SupplyState&)> then) {
        client_.ask(kStateQuery, [this, then = std::move(then)](const QByteArray& answer) {
            const std::optional<ServiceState> state = readState(answer);
            if (!state) return endUnexpected(answer);
            if (state->supplyLost) return endLost();
            then(state->supply);
        });
    }

    // status: the state at once, and the actual values if the service has them within the wait.
    void status() {
        deadline_ = environment_.now() + command_.wait;
        statusAgain();
    }
    void statusAgain() {
        const auto pollStart = environment_.now();
        askState([this, pollStart](const SupplyState& state) {
            const auto now = environment_.now();
            if (state.values || now >= deadline_ || environment_.stopRequested())
                return run_.end(
                    writeOut(environment_,
                             headerLine(command_.format) +
                                 readingLine(command_.format, environment_.localTime(), state))
                        .value_or(kSuccess));
            // The service's own poll comes every 100 ms: asking sooner learns nothing new.
            const auto untilNext = pollStart + protocol::kPollInterval - now;
            environment_.after(run_.context(),
                               wholeMilliseconds(std::clamp<std::chrono::steady_clock::duration>(
                                   untilNext, {}, deadline_ - now)),
                               [this] { statusAgain(); });
        });
    }

    // watch: the service's state at the interval, written down one line per change.
    void watch() {
        if (const auto failed = writeOut(environment_, headerLine(command_.format)))
            return run_.end(*failed);
        environment_.onStop(run_.context(), [this] { run_.end(kSuccess); });
        watchOnce();
    }
    void watchOnce() {
        if (environment_.stopRequested()) return run_.end(kSuccess);
        const auto pollStart = environment_.now();
        askState([this, pollStart](const SupplyState& state) {
            if (state != lastWatched_) {
                lastWatched_ = state;
                if (const auto failed =
                        writeOut(environment_,
                                 readingLine(command_.format, environment_.localTime(), state)))
                    return run_.end(*failed);
                ++linesWatched_;
            }
            if (command_.exitOnTrip && state.fuseTripped)
                return endTelling(QStringLiteral("Pojistka vypadla."), kFuseTripped);
            if (command_.count && linesWatched_ >= *command_.count) return run_.end(kSuccess);
            // As on the bridge: the next one an interval after this one began, at once when this
            // one took longer.
            const auto untilNext = pollStart + command_.interval - environment_.now();
            environment_.after(
                run_.context(),
                wholeMilliseconds(std::max<std::chrono::steady_clock::duration>(untilNext, {})),
                [this] { watchOnce(); });
        });
    }

    // run: the list sent, started on the service's engine, and its steps' starts read from the
    // service's record as they come, one line each as the local run writes them. The record is
    // polled as often as the service polls its supply; a closing signal sends ABOR and the run
    // ends once the service tells the list's end.
    void runList() {
        if (const auto failed = writeOut(environment_, stepHeaderLine(command_.format)))
            return run_.end(*failed);
        for (const QByteArray& line : listDefinitionLines(command_.sequence)) client_.send(line);
        // The lines' errors, and the number of the latest start before this list's first.
        client_.ask("SYST:ERR?;:LIST:STEP:STAR?", [this](const QByteArray& answer) {
            const qsizetype semicolon = answer.lastIndexOf(';');
            const QString error = QString::fromUtf8(answer.left(std::max<qsizetype>(semicolon, 0)));
            if (!error.startsWith(QLatin1String("0,"))) return refused(error, answer);
            const std::optional<RecordedStarts> before =
                readRecordedStarts(answer.mid(semicolon + 1));
            if (!before) return endUnexpected(answer);
            startsRead_ = before->latest;
            client_.ask("INIT;:SYST:ERR?", [this](const QByteArray& started) {
                const QString error = QString::fromUtf8(started);
                if (!error.startsWith(QLatin1String("0,"))) return refused(error, started);
                environment_.onStop(run_.context(), [this] { stopList(kSuccess); });
                if (environment_.stopRequested()) stopList(kSuccess);
                pollList();
            });
        });
    }
    // The service refused the list or its start: the lock's owner, a lost supply, or the error.
    void refused(const QString& error, const QByteArray& answer) {
        if (error.isEmpty()) return endUnexpected(answer);
        if (const std::optional<QString> owner = lockOwner(error))
            return endTelling(texts::lockedBy(*owner), kLocked);
        if (error == QLatin1String(kSupplyLostError)) return endLost();
        endTelling(texts::settingRefused(client_.addressText(), error), kSupplyFailed);
    }
    void pollList() {
        const auto pollStart = environment_.now();
        client_.ask(
            ":LIST:END:REAS?;:LIST:STEP:STAR? " + QByteArray::number(startsRead_),
            [this, pollStart](const QByteArray& answer) {
                const qsizetype semicolon = answer.indexOf(';');
                const QByteArray state = answer.left(semicolon);
                const std::optional<RecordedStarts> read =
                    readRecordedStarts(answer.mid(semicolon + 1));
                if (semicolon < 0 || !read) return endUnexpected(answer);
                if (!writeStarts(*read) || run_.ended()) return;
                if (state != "RUN") return listEnded(state, answer);
                const auto untilNext = pollStart + protocol::kPollInterval - environment_.now();
                environment_.after(
                    run_.context(),
                    wholeMilliseconds(std::max<std::chrono::steady_clock::duration>(untilNext, {})),
                    [this] { pollList(); });
            });
    }
    // One line per start of this list's steps; the starts the record lost are told, not made
    // up. False once the output failed (the list is being stopped then).
    bool writeStarts(const RecordedStarts& read) {
        if (read.missed > 0)
            writeNow(*environment_.err, diagnosticLine(texts::stepsMissed(read.missed)));
        const SequenceList& list = command_.sequence;
        for (const RecordedStart& start : read.starts) {
            startsRead_ = std::max(startsRead_, start.number);
            if (start.step >= list.steps.size()) continue;
            const StepStart line{start.step,
                                 list.steps.size(),
                                 start.round,
                                 list.count,
                                 list.steps[start.step].codes,
                                 QDateTime::fromMSecsSinceEpoch(start.plannedMs),
                                 start.lateMicros};
            if (const auto failed = writeOut(environment_, stepLine(command_.format, line))) {
                stopList(*failed);
                return false;
            }
        }
        startsRead_ = std::max(startsRead_, read.latest);
        return true;
    }
    // Asks the service to stop the list; the run ends with `exitCode` once it has ended.
    void stopList(int exitCode) {
        if (exitOnceEnded_) return;
        exitOnceEnded_ = exitCode;
        client_.ask("ABOR;:SYST:ERR?", [this](const QByteArray& answer) {
            // Refused (another took the lock since): the list runs on without this run.
            if (!answer.startsWith("0,")) run_.end(*exitOnceEnded_);
        });
    }
    void listEnded(const QByteArray& state, const QByteArray& answer) {
        if (state == "COMP" || state == "ABOR") return run_.end(exitOnceEnded_.value_or(kSuccess));
        if (state == "TRIP")
            return endTelling(QStringLiteral("Pojistka vypadla; seznam zastaven."), kFuseTripped);
        if (state == "LOST") return endLost();
        if (state == "WDOG")
            return endTelling(texts::listStoppedByWatchdog(client_.addressText()), kSupplyFailed);
        endUnexpected(answer);
    }

    const Command& command_;
    const CtlEnvironment& environment_;
    LoopRun run_;
    ScpiClient client_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<SupplyState> lastWatched_;
    int linesWatched_ = 0;
    long long startsRead_ = 0;          // the number of the last step start read from the service
    std::optional<int> exitOnceEnded_;  // run: a stop asked for, the exit code once it has ended
};

}  // namespace

int runOverScpi(const Command& command, const CtlEnvironment& environment) {
    return RemoteRun(command, environment).exec();
}

}  // namespace zdroj::ctl
