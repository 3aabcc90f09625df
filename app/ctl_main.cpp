// zdroj-ctl: the supply from a shell, over the same link as the window.
#include <QCoreApplication>

#include "app/console_setup.h"
#include "ctl/commands.h"
#include "link/simulated_supply.h"
#include "link/usb_bridge.h"
#include "model/closing_signals.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const ConsoleSetup console;
    ClosingSignals closingSignals;
    zdroj::ctl::CtlEnvironment environment;
    environment.makeBridge = [](bool demo) -> std::unique_ptr<zdroj::Bridge> {
        if (demo) return zdroj::SimulatedSupply::inRealTime();
        return zdroj::makeUsbBridge();
    };
    environment.pause = [&](std::chrono::milliseconds duration) { closingSignals.pause(duration); };
    environment.stopRequested = [&] { return closingSignals.requested(); };
    environment.started = [&] { closingSignals.started(); };
    environment.onStop = [&](QObject* context, const std::function<void()>& stop) {
        QObject::connect(&closingSignals, &ClosingSignals::closeRequested, context, stop);
    };
    return zdroj::ctl::runCtl(QCoreApplication::arguments(), environment);
}
