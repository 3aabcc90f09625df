/*
 * Ignores SIGPIPE process-wide, so writes to a readerless pipe fail with EPIPE.
 */
#include "platform/console_setup.h"

#include <csignal>

namespace zdroj::platform {

ConsoleSetup::ConsoleSetup() { std::signal(SIGPIPE, SIG_IGN); }

// Restores nothing: SIGPIPE stays ignored.
ConsoleSetup::~ConsoleSetup() = default;

}  // namespace zdroj::platform
