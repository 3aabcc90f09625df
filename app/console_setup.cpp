/*
 * Ignores SIGPIPE, so writing to a closed pipe fails with EPIPE; this outlasts the object.
 */
#include "app/console_setup.h"

#include <csignal>

ConsoleSetup::ConsoleSetup() { std::signal(SIGPIPE, SIG_IGN); }

ConsoleSetup::~ConsoleSetup() = default;
