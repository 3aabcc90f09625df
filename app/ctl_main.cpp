// zdroj-ctl: the supply from a shell, over the same link as the window.
#include <QCoreApplication>
#include <csignal>

#include "ctl/commands.h"
#include "ctl/standard_output.h"
#include "link/ftdi_bridge.h"
#include "link/simulated_supply.h"
#include "model/closing_signals.h"

int main(int argc, char** argv) {
    zdroj::ctl::StandardOutput::holdClosedStreams();
    QCoreApplication application(argc, argv);
    // A reader that went away (watch | head -1) is seen as a failed write, which ends the
    // command with the bridge closed, rather than killing the process mid-command.
    std::signal(SIGPIPE, SIG_IGN);
    ClosingSignals closingSignals;
    // A reader gone (watch | head -2) ends the command as Ctrl+C would, even between lines.
    zdroj::ctl::StandardOutput output;
    QObject::connect(&output, &zdroj::ctl::StandardOutput::readerWentAway, &closingSignals,
                     &ClosingSignals::request);
    zdroj::ctl::CtlEnvironment environment;
    environment.makeBridge = [](bool demo) -> std::unique_ptr<zdroj::Bridge> {
        if (demo) return zdroj::SimulatedSupply::inRealTime();
        return std::make_unique<zdroj::FtdiBridge>();
    };
    environment.stopRequested = [&] { return closingSignals.requested(); };
    environment.readerGone = [&] { return output.readerGone(); };
    environment.started = [&] { closingSignals.started(); };
    environment.onStop = [&](QObject* context, const std::function<void()>& stop) {
        QObject::connect(&closingSignals, &ClosingSignals::closeRequested, context, stop);
    };
    return zdroj::ctl::runCtl(QCoreApplication::arguments(), environment);
}
