// zdroj-ctl: the supply from a shell, over the same link as the window.
#include <QCoreApplication>

#include "ctl/commands.h"
#include "link/simulated_supply.h"
#include "link/usb_bridge.h"
#include "platform/closing_signals.h"
#include "platform/console_setup.h"
#include "platform/standard_output.h"

int main(int argc, char** argv) {
    // Runs first, before the application object and the console setup exist, so later code in main
    // finds the standard streams already handled.
    zdroj::platform::StandardOutput::holdClosedStreams();
    QCoreApplication application(argc, argv);
    const zdroj::platform::ConsoleSetup console;
    zdroj::platform::ClosingSignals closingSignals;
    // A reader gone (watch | head -2) ends the command as Ctrl+C would, even between lines.
    zdroj::platform::StandardOutput output;
    // Reuses the path of a closing signal, so a command needs just the one stop handler it
    // registers through onStop.
    QObject::connect(&output, &zdroj::platform::StandardOutput::readerWentAway, &closingSignals,
                     &zdroj::platform::ClosingSignals::request);
    zdroj::ctl::CtlEnvironment environment;
    environment.makeBridge = [](bool demo, double demoLoadOhms) -> std::unique_ptr<zdroj::Bridge> {
        if (demo) return zdroj::SimulatedSupply::inRealTime(demoLoadOhms);
        return zdroj::makeUsbBridge();
    };
    // This hook and the ones below capture main's locals by reference. That holds because those
    // objects are declared before the environment and outlive the runCtl call.
    environment.stopRequested = [&] { return closingSignals.requested(); };
    environment.readerGone = [&] { return output.readerGone(); };
    environment.started = [&] { closingSignals.started(); };
    environment.onStop = [&](QObject* context, const std::function<void()>& stop) {
        // With `context` as the receiver, Qt drops the connection when the run's event loop is
        // destroyed. A late signal then can't call a `stop` whose captured locals are gone.
        QObject::connect(&closingSignals, &zdroj::platform::ClosingSignals::closeRequested, context,
                         stop);
    };
    return zdroj::ctl::runCtl(QCoreApplication::arguments(), environment);
}
