/*
 * Switches the console's output to UTF-8 for the object's lifetime.
 */
#include <windows.h>

#include "app/console_setup.h"

namespace {

// GetConsoleMode fails on a pipe or a file, which tells a redirected stream from a console.
bool isConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

}  // namespace

ConsoleSetup::ConsoleSetup() {
    if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
    previousCodePage_ = GetConsoleOutputCP();
    // Zero stands for nothing to restore: the page was UTF-8 already or could not be changed.
    if (previousCodePage_ == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) previousCodePage_ = 0;
}

ConsoleSetup::~ConsoleSetup() {
    if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}
