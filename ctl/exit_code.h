#pragma once

namespace zdroj::ctl {

// What zdroj-ctl's exit code tells a script.
enum ExitCode : int {
    kSuccess = 0,
    kSupplyFailed = 1,  // not connected, a wrong or missing echo, no answer, the supply lost
    kUsage = 2,         // a bad command line: nothing was opened or sent
    kFuseTripped = 3,   // watch --exit-on-trip saw the fuse trip
    kInUse = 4,         // the supply is there but another program holds the bridge
};

}  // namespace zdroj::ctl
