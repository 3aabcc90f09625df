#include "app/zdroj_application.h"
#include "link/simulated_supply.h"

// The same program on a simulated supply, to try the window without hardware.
int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    return application.run([] { return zdroj::SimulatedSupply::inRealTime(); });
}
