#include "app/zdroj_application.h"
#include "link/usb_bridge.h"

int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    return application.run(zdroj::makeUsbBridge);
}
