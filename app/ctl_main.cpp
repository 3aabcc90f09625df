// zdroj-ctl: the supply from a shell, over the same link as the window.
#include <QCoreApplication>

#include "ctl/run_ctl.h"
#include "link/ftdi_bridge.h"
#include "link/simulated_supply.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const zdroj::ctl::StopSignals stopSignals;
    zdroj::ctl::CtlEnvironment environment;
    environment.makeBridge = [](bool demo) -> std::unique_ptr<zdroj::Bridge> {
        if (demo)
            return std::make_unique<zdroj::SimulatedSupply>(std::chrono::steady_clock::now,
                                                            zdroj::sleepThread);
        return std::make_unique<zdroj::FtdiBridge>();
    };
    return zdroj::ctl::runCtl(QCoreApplication::arguments(), environment);
}
