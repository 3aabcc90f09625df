#pragma once

#include <functional>
#include <memory>

#include "link/bridge.h"

// Starts the program on the bridge that `makeBridge` gives: the window on the supply behind it, or
// the failure box. Returns the process's exit code: 0 after the window was closed, 1 when the
// start failed.
int runZdroj(int& argc, char** argv,
             const std::function<std::unique_ptr<zdroj::Bridge>()>& makeBridge);
