// zdroj-ctl's commands on the supply's model: set as the window's "Nastavit" sends it, status
// and watch as the window's poll reads the supply.
#include "ctl/commands.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "announce/announcer.h"
#include "ctl/command_line.h"
#include "ctl/output_format.h"
#include "model/identity.h"
#include "model/supply_model.h"
#include "model/texts.h"
#include "scpi/service.h"
#include "web/machine_routes.h"
#include "web/model_reading.h"
#include "web/setting_gate.h"
#include "web/web_front_end.h"

namespace zdroj::ctl {

namespace {

// Writes `text` at once, so that a run killed later has lost nothing it wrote. False once the
// stream has failed, as when the reader of a pipe went away.
bool writeNow(std::ostream& stream, const QString& text) {
    stream << text.toStdString() << std::flush;
    return stream.good();
}

QString diagnosticLine(const QString& line) {
    return QStringLiteral("zdroj-ctl: ") + line + QLatin1Char('\n');
}

// What zdroj-ctl tells when the supply could not be opened: the cause in the user's words, then
// the reasons found, one line each; exit code 4 when another program holds it (the window, most
// likely), 1 for every other cause.
int toldOpenFailure(const SupplyError& error, const std::optional<std::string>& serial,
                    std::ostream& err) {
    const bool inUse = error.reason() == OpenFailure::InUse;
    QString message = (inUse ? texts::supplyInUse() : texts::notConnected()) + QLatin1Char('\n');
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
        writeNow(err, texts::notConnected() + QLatin1Char('\n') +
                          diagnosticLine(texts::lossLine(model.loss())));
    else
        writeNow(err, texts::communicationError() + QLatin1Char('\n'));
    return kSupplyFailed;
}

SupplyState stateOf(const SupplyModel& model) { return {model.fuseTripped(), model.reported()}; }

// set and off: one setting exchange, exactly as the window's "Nastavit" sends it.
int setOutput(SupplyModel& model, const Command& command, const CtlEnvironment& environment) {
    // The parser let through only codes within the bars' ranges, which fit in a byte.
    if (!model.sendSetting(static_cast<std::uint8_t>(command.voltageCode),
                           static_cast<std::uint8_t>(command.currentCode)))
        return toldNoAnswer(model, *environment.err);
    // Set, whether or not anyone still reads what it says.
    writeNow(*environment.out, settingLine(command.voltageCode, command.currentCode));
    return kSuccess;
}

// status: the fuse at once, and the actual values if the supply offers them within the wait.
int showStatus(SupplyModel& model, const Command& command, const CtlEnvironment& environment) {
    const auto deadline = environment.now() + command.wait;
    bool answered = false;
    for (;;) {
        const auto pollStart = environment.now();
        if (model.poll()) {
            answered = true;
            if (model.reported()) break;
        }
        const auto now = environment.now();
        if (now >= deadline || environment.stopRequested() || model.supplyLost()) break;
        const auto untilNext = pollStart + protocol::kPollInterval - now;
        environment.pause(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min<std::chrono::steady_clock::duration>(untilNext, deadline - now)));
    }
    // Not one poll was answered: there is nothing to tell but why.
    if (!answered) return toldNoAnswer(model, *environment.err);
    writeNow(*environment.out,
             headerLine(command.format) +
                 readingLine(command.format, environment.localTime(), stateOf(model)));
    return kSuccess;
}

// watch: the window's poll, written down one line per change.
int watchSupply(SupplyModel& model, const Command& command, const CtlEnvironment& environment) {
    if (!writeNow(*environment.out, headerLine(command.format))) return kSuccess;
    std::optional<SupplyState> last;
    int lines = 0;
    while (!environment.stopRequested()) {
        const auto pollStart = environment.now();
        const bool answered = model.poll();
        if (answered && stateOf(model) != last) {
            last = stateOf(model);
            // Nobody reads the lines any more: the watch is over, as after Ctrl+C.
            if (!writeNow(*environment.out,
                          readingLine(command.format, environment.localTime(), *last)))
                return kSuccess;
            ++lines;
        }
        if (answered && command.exitOnTrip && model.fuseTripped()) {
            writeNow(*environment.err, QStringLiteral("Pojistka vypadla.\n"));
            return kFuseTripped;
        }
        if (command.count && lines >= *command.count) return kSuccess;
        if (model.supplyLost()) return toldNoAnswer(model, *environment.err);
        // Like the window's timer: the next poll one interval after this one began, at once
        // when this one took longer.
        const auto untilNext = pollStart + command.interval - environment.now();
        if (untilNext > decltype(untilNext)::zero() && !environment.stopRequested())
            environment.pause(std::chrono::duration_cast<std::chrono::milliseconds>(untilNext));
    }
    return kSuccess;
}

// serve: holds the supply as watch does, polling it as the window does, and serves SCPI until
// a closing signal or the supply's loss. A service other computers reach is announced on the
// local network meanwhile.
int serveScpi(SupplyModel& model, const scpi::ScpiService& service, web::WebFrontEnd* page,
              const Command& command, const CtlEnvironment& environment) {
    announce::Offer offer;
    offer.scpi.emplace(command.listen.host, service.port());
    if (page) offer.http.emplace(page->http().address(), page->http().port());
    offer.model = identity::kModel;
    offer.serial = model.serialNumber();
    offer.version = ZDROJ_VERSION;
    announce::Announcer announcer(
        offer, [&](const QString& line) { writeNow(*environment.err, diagnosticLine(line)); });
    // A lost supply is taken off the network at once, before anything else is told.
    QObject::connect(&model, &SupplyModel::lost, &announcer, &announce::Announcer::withdraw);
    announcer.start();
    QEventLoop loop;
    int exitCode = kSuccess;
    QTimer poll;
    poll.setInterval(protocol::kPollInterval);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] { model.poll(); });
    QObject::connect(&model, &SupplyModel::lost, &loop, [&] {
        exitCode = toldNoAnswer(model, *environment.err);
        poll.stop();
        loop.quit();
    });
    environment.onStop(&loop, [&] { loop.quit(); });
    poll.start();
    loop.exec();
    return exitCode;
}

// list: every FTDI device and whether it can be used as the supply, without claiming any.
int listDevices(Bridge& bridge, const Command& command, const CtlEnvironment& environment) {
    const std::vector<FoundDevice> found = bridge.survey(protocol::kDescription);
    QString lines = deviceListHeader(command.format);
    bool usable = false;
    for (const FoundDevice& device : found) {
        lines += deviceLine(command.format, device);
        usable = usable || texts::surveyReason(device).isEmpty();
    }
    writeNow(*environment.out, lines);
    if (found.empty())
        writeNow(*environment.err,
                 diagnosticLine(texts::openDiagnostics({}, protocol::kDescription).front()));
    return usable ? kSuccess : kSupplyFailed;
}

}  // namespace

int runCtl(const QStringList& arguments, const CtlEnvironment& environment) {
    const CommandOrError parsed = parseCommandLine(arguments);
    if (!parsed.command) {
        writeNow(*environment.err, parsed.error + QLatin1Char('\n'));
        return kUsage;
    }
    const Command& command = *parsed.command;
    if (command.action == Action::Help) {
        writeNow(*environment.out, helpText());
        return kSuccess;
    }
    if (command.action == Action::Version) {
        writeNow(*environment.out, versionText());
        return kSuccess;
    }

    if (command.action == Action::List) {
        const std::unique_ptr<Bridge> bridge = environment.makeBridge(command.demo);
        return listDevices(*bridge, command, environment);
    }

    // The link times its failed polls on the same clock as watch's interval.
    auto link = std::make_unique<SupplyLink>(environment.makeBridge(command.demo),
                                             environment.linkSleep, environment.now);
    link->setWantedSerial(command.serial);
    SupplyModel model(std::move(link));
    // A token file that cannot be had is a bad command line: nothing is listened on or opened.
    std::optional<std::string> token;
    if (command.action == Action::Serve && command.httpTokenFile) {
        const web::TokenOrError read = web::readTokenFile(*command.httpTokenFile);
        if (!read.token) {
            writeNow(*environment.err, diagnosticLine(read.error));
            return kUsage;
        }
        token = read.token;
    }
    // serve listens before it opens the supply, so that an address it cannot have leaves the
    // supply untouched.
    std::optional<scpi::ScpiService> service;
    if (command.action == Action::Serve) {
        const auto tell = [&](const QString& line) {
            writeNow(*environment.err, diagnosticLine(line));
        };
        service.emplace(model, ZDROJ_VERSION, tell);
        if (!service->listen(command.listen)) return kSupplyFailed;
    }
    std::optional<web::WebFrontEnd> page;
    if (command.action == Action::Serve && command.http) {
        page.emplace([&](const QString& line) { writeNow(*environment.err, diagnosticLine(line)); },
                     token);
        if (!page->listen(*command.http)) return kSupplyFailed;
    }
    // The page's service tells machines, too: Prometheus and instrument tools.
    std::optional<web::MachineRoutes> machines;
    if (page)
        machines.emplace(page->http(), ZDROJ_VERSION,
                         web::MachineRoutes::ScpiSocket{command.listen.host, service->port()});

    try {
        model.open();
    } catch (const SupplyError& error) {
        return toldOpenFailure(error, command.serial, *environment.err);
    }
    if (const std::optional<QString> others =
            texts::otherSupplies(model.link().devicesFound(), command.serial))
        writeNow(*environment.err, diagnosticLine(*others));
    if (page) page->serve(model);
    if (machines) machines->serve([&] { return web::readingOf(model, *page, ZDROJ_VERSION); });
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
        case Action::Serve:
            exitCode = serveScpi(model, *service, page ? &*page : nullptr, command, environment);
            service->close();
            if (page) page->close();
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
