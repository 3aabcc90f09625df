#pragma once

#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

#include "ctl/stop_signals.h"
#include "link/bridge.h"
#include "link/supply_link.h"

namespace zdroj::ctl {

// What zdroj-ctl runs on: the bridges, the clocks and waits, the streams. Tests put their own.
struct CtlEnvironment {
    // The simulated supply for --demo, the USB bridge otherwise.
    std::function<std::unique_ptr<Bridge>(bool demo)> makeBridge;
    SleepFunction linkSleep = sleepThread;     // the link's own waits, never cut short
    SleepFunction pause = StopSignals::pause;  // between polls, cut short by a stop
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    std::function<QDateTime()> localTime = [] { return QDateTime::currentDateTime(); };
    std::function<bool()> stopRequested = StopSignals::requested;
    std::ostream* out = &std::cout;
    std::ostream* err = &std::cerr;
};

// Runs zdroj-ctl with `arguments` (the program's name first) and returns its exit code.
int runCtl(const QStringList& arguments, const CtlEnvironment& environment);

}  // namespace zdroj::ctl
