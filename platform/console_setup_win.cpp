#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console_setup.h"

namespace zdroj::platform {

namespace {

bool isConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

}  // namespace

ConsoleSetup::ConsoleSetup() {
    // The bytes as written: lines end in LF as on Linux, never turned into CR LF on the way, so
    // that scripts and files get the same output everywhere (a console shows LF as a new line).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
    previousCodePage_ = GetConsoleOutputCP();
    if (previousCodePage_ == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) previousCodePage_ = 0;
}

ConsoleSetup::~ConsoleSetup() {
    if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

}  // namespace zdroj::platform
