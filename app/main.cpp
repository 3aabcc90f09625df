#include "app/run_zdroj.h"
#include "link/ftdi_bridge.h"

int main(int argc, char** argv) {
    return runZdroj(argc, argv, [] { return std::make_unique<zdroj::FtdiBridge>(); });
}
