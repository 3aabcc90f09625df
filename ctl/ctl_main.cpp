// zdroj-ctl: the supply from a shell, over the same link as the window.
#include <QCoreApplication>

#include "app/console_setup.h"
#include "ctl/commands.h"
#include "ctl/standard_output.h"
#include "link/simulated_supply.h"
#include "link/usb_bridge.h"
#include "model/closing_signals.h"

int main(int argc, char** argv) {
    zdroj::ctl::StandardOutput::holdClosedStreams();
    QCoreApplication application(argc, argv);
    const ConsoleSetup console;
    ClosingSignals closingSignals;
    // A reader gone (watch | head -2) ends the command as Ctrl+C would, even between lines.
    zdroj::ctl::StandardOutput output;
    QObject::connect(&output, &zdroj::ctl::StandardOutput::readerWentAway, &closingSignals,
                     &ClosingSignals::request);
    zdroj::ctl::CtlEnvironment environment;
    environment.makeBridge = [](bool demo, double demoLoadOhms) -> std::unique_ptr<zdroj::Bridge> {
        if (demo) return zdroj::SimulatedSupply::inRealTime(demoLoadOhms);
        return zdroj::makeUsbBridge();
    };
    environment.stopRequested = [&] { return closingSignals.requested(); };
    environment.readerGone = [&] { return output.readerGone(); };
    environment.started = [&] { closingSignals.started(); };
    environment.onStop = [&](QObject* context, const std::function<void()>& stop) {
        QObject::connect(&closingSignals, &ClosingSignals::closeRequested, context, stop);
    };
    return zdroj::ctl::runCtl(QCoreApplication::arguments(), environment);
}
