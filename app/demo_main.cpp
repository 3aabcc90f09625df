#include "app/qt_warnings.h"
#include "app/zdroj_application.h"
#include "link/simulated_supply.h"

// The same program on a simulated supply, to try the window without hardware.
int main(int argc, char** argv) {
    zdroj::app::filterQtWarnings();
    ZdrojApplication application(argc, argv);
    return application.run([] { return zdroj::SimulatedSupply::inRealTime(); });
}
