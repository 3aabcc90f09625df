#include "app/qt_warnings.h"
#include "app/window_help.h"
#include "app/zdroj_application.h"
#include "link/simulated_supply.h"

// The same program on a simulated supply, to try the window without hardware.
int main(int argc, char** argv) {
    zdroj::app::filterQtWarnings();
    if (const auto answered = answeredHelpOrVersion(argc, argv, zdroj::options::Supply::Simulated))
        return *answered;
    ZdrojApplication application(argc, argv);
    return application.run(zdroj::options::Supply::Simulated,
                           [](const zdroj::options::ProgramOptions& options) {
                               return zdroj::SimulatedSupply::inRealTime(options.demoLoadOhms);
                           });
}
