#include "app/qt_warnings.h"
#include "app/zdroj_application.h"
#include "link/usb_bridge.h"

int main(int argc, char** argv) {
    zdroj::app::filterQtWarnings();
    ZdrojApplication application(argc, argv);
    return application.run(zdroj::makeUsbBridge);
}
