/*
 * Starts the window on the USB supply, unless the command line only asks for help or the version.
 */
#include "app/qt_warnings.h"
#include "app/window_help.h"
#include "app/zdroj_application.h"
#include "link/usb_bridge.h"

int main(int argc, char** argv) {
    zdroj::app::filterQtWarnings();
    // An answered request ends the process with its own exit code before the application object is
    // made.
    if (const auto answered = answeredHelpOrVersion(argc, argv, zdroj::options::Supply::Real))
        return *answered;
    ZdrojApplication application(argc, argv);
    return application.run(zdroj::options::Supply::Real, [](const zdroj::options::ProgramOptions&) {
        return zdroj::makeUsbBridge();
    });
}
