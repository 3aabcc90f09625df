#pragma once

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <sstream>

#include "ctl/commands.h"
#include "tests/support/faulty_bridge.h"
#include "tests/support/scripted_bridge.h"

namespace zdroj::test {

// A scripted bridge whose status calls take time on a clock of the test's.
class SlowStatusBridge : public ScriptedBridge {
  public:
    SlowStatusBridge(std::shared_ptr<BridgeScript> script,
                     std::deque<std::chrono::milliseconds>* durations,
                     std::chrono::milliseconds* clock)
        : ScriptedBridge(std::move(script)), durations_(durations), clock_(clock) {}

    std::optional<std::uint16_t> modemStatus() override {
        if (!durations_->empty()) {
            *clock_ += durations_->front();
            durations_->pop_front();
        }
        return ScriptedBridge::modemStatus();
    }

  private:
    std::deque<std::chrono::milliseconds>* durations_;
    std::chrono::milliseconds* clock_;
};

// zdroj-ctl run in the test's process on a bridge of the test's choosing, with its time on a
// virtual clock that only the waits move: the link's own waits are logged as "sleep N", the
// waits between polls as "pause N", both in the bridge's call log when there is one. A wait
// between polls takes no time: what follows it runs at the event loop's next pass.
struct CtlFixture {
    std::shared_ptr<BridgeScript> script = std::make_shared<BridgeScript>();
    std::shared_ptr<FaultLog> faults;  // set to play a faulty bridge instead of the script
    std::uint32_t seed = 1;
    FaultRates rates = FaultRates::none();
    std::chrono::milliseconds ownClock{0};
    std::deque<std::chrono::milliseconds> statusDurations;  // of the scripted bridge's polls
    std::ostringstream out;
    std::ostringstream err;
    ctl::CtlEnvironment environment;
    bool demoAsked = false;
    double demoLoadAsked = 0;

    CtlFixture() {
        environment.makeBridge = [this](bool demo, double demoLoadOhms) -> std::unique_ptr<Bridge> {
            demoAsked = demo;
            demoLoadAsked = demoLoadOhms;
            if (faults) return std::make_unique<FaultyBridge>(seed, faults, rates);
            return std::make_unique<SlowStatusBridge>(script, &statusDurations, &ownClock);
        };
        environment.linkSleep = [this](std::chrono::milliseconds d) { wait("sleep", d); };
        environment.after = [this](QObject* context, std::chrono::milliseconds d,
                                   std::function<void()> then) {
            wait("pause", d);
            QTimer::singleShot(0, context, std::move(then));
        };
        // The script and the virtual clock are this thread's.
        environment.exchanges = SupplyModel::Exchanges::OnModelThread;
        environment.now = [this] { return std::chrono::steady_clock::time_point(clock()); };
        environment.localTime = [this] {
            return QDateTime(QDate(2024, 5, 1), QTime(21, 0), Qt::OffsetFromUTC, 7200)
                .addMSecs(clock().count());
        };
        environment.stopRequested = [] { return false; };
        environment.out = &out;
        environment.err = &err;
    }

    std::chrono::milliseconds clock() const { return faults ? faults->clock.now : ownClock; }

    void wait(const char* kind, std::chrono::milliseconds duration) {
        if (faults) {
            faults->clock.advance(duration);
            return;
        }
        ownClock += duration;
        script->calls.push_back(std::string(kind) + " " + std::to_string(duration.count()));
    }

    int run(const QStringList& arguments) {
        return ctl::runCtl(QStringList{QStringLiteral("zdroj-ctl")} + arguments, environment);
    }

    QStringList calls() const {
        QStringList out;
        for (const std::string& call : script->calls) out << QString::fromStdString(call);
        return out;
    }
    // The bytes the scripted bridge was given, in order.
    QList<int> written() const {
        QList<int> bytes;
        for (const std::string& call : script->calls)
            if (call.rfind("write ", 0) == 0) bytes << std::stoi(call.substr(6), nullptr, 16);
        return bytes;
    }
    QString output() const { return QString::fromStdString(out.str()); }
    QString errors() const { return QString::fromStdString(err.str()); }
};

// The supply's answers to the start-up exchange, then `replies`; -1 is a read that gets nothing.
inline std::deque<std::optional<std::uint8_t>> startupThen(const QList<int>& replies) {
    std::deque<std::optional<std::uint8_t>> out{0xF1, 0x00};
    for (int byte : replies)
        out.push_back(byte < 0 ? std::nullopt : std::optional<std::uint8_t>(byte));
    return out;
}

// The calls that open the supply, as the window's link makes them.
inline const QStringList kStartupCalls = [] {
    QStringList calls;
    for (const std::string& call : kOpenCalls) calls << QString::fromStdString(call);
    return calls;
}();

}  // namespace zdroj::test
