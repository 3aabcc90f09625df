#pragma once

#include <optional>

#include "options/program_options.h"

// zdroj's and zdroj-demo's --help and --version, answered on standard output before the
// application is made: they need no display. The exit code when the command line asks for
// either; nothing otherwise.
std::optional<int> answeredHelpOrVersion(int argc, char** argv, zdroj::options::Supply supply);
