#pragma once

#include <functional>
#include <memory>

#include "app/zdroj_application.h"
#include "link/bridge.h"

// Runs the program on the bridge that `makeBridge` gives: the window on the supply behind it until
// the user closes it, or the failure box when the start fails. Returns the process's exit code: 0
// after the window was closed, 1 when the start failed.
int runZdroj(ZdrojApplication& application,
             const std::function<std::unique_ptr<zdroj::Bridge>()>& makeBridge);
