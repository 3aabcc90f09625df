#include "app/zdroj_application.h"
#include "link/simulated_supply.h"
#include "link/supply_link.h"

// The same program on a simulated supply, to try the window without hardware.
int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    return application.run([] {
        return std::make_unique<zdroj::SimulatedSupply>(std::chrono::steady_clock::now,
                                                        zdroj::sleepThread);
    });
}
