#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

#include "link/bridge.h"
#include "link/protocol.h"
#include "model/supply_model.h"

namespace zdroj::ctl {

// What zdroj-ctl runs on: the bridges, the clocks and waits, the streams, the closing signals.
// The program gives the real ones (ctl/ctl_main.cpp); tests put their own.
struct CtlEnvironment {
    // The simulated supply for --demo (on a load of `demoLoadOhms`), the USB bridge otherwise.
    std::function<std::unique_ptr<Bridge>(bool demo, double demoLoadOhms)> makeBridge;
    protocol::Sleep linkSleep = protocol::sleepThread;  // the link's own waits, never cut short
    // Runs `then` on the event loop once `duration` has passed, while `context` lives: the
    // waits between polls.
    std::function<void(QObject* context, std::chrono::milliseconds duration,
                       std::function<void()> then)>
        after = [](QObject* context, std::chrono::milliseconds duration,
                   std::function<void()> then) { QTimer::singleShot(duration, context, then); };
    protocol::Clock now = std::chrono::steady_clock::now;
    // Where the model runs the link's exchanges: tests on a virtual clock keep them on theirs.
    SupplyModel::Exchanges exchanges = SupplyModel::Exchanges::OnLinkThread;
    std::function<QDateTime()> localTime = [] { return QDateTime::currentDateTime(); };
    std::function<bool()> stopRequested = [] { return false; };
    // Called once the supply is open: from then on a closing signal asks the run to stop.
    std::function<void()> started = [] {};
    // Has `stop` called on the event loop when a closing signal asks the run to stop, for as
    // long as `context` lives.
    std::function<void(QObject* context, std::function<void()> stop)> onStop =
        [](QObject*, const std::function<void()>&) {};
    // Whether the reader of `out` went away, asked once a write failed: then the command ends
    // as after Ctrl+C, otherwise the failure is an error.
    std::function<bool()> readerGone = [] { return false; };
    // --connect: how long the connection and each answer of the service may take.
    std::chrono::milliseconds scpiTimeout{10'000};
    std::ostream* out = &std::cout;
    std::ostream* err = &std::cerr;
};

// Runs zdroj-ctl with `arguments` (the program's name first) and returns its exit code. The
// supply is closed once before it returns, whatever ended the command: its own end, a closing
// signal, a lost supply, an output that went away (a pipe closed by its reader) or one that
// could not be written (a full disk).
int runCtl(const QStringList& arguments, const CtlEnvironment& environment);

}  // namespace zdroj::ctl
