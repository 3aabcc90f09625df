#include "app/run_zdroj.h"
#include "link/ftdi_bridge.h"

int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    return runZdroj(application, [] { return std::make_unique<zdroj::FtdiBridge>(); });
}
