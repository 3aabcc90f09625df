/*
 * Runs the application on an FtdiBridge, made when run needs it.
 */
#include "app/zdroj_application.h"
#include "link/ftdi_bridge.h"

int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    return application.run([] { return std::make_unique<zdroj::FtdiBridge>(); });
}
