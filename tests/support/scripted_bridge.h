#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/bridge.h"
#include "link/supply_link.h"

namespace zdroj::test {

inline std::string hexByte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// What a scripted bridge answers and what it was asked, kept apart from the bridge so that a test
// still sees it after the link has taken the bridge.
struct BridgeScript {
    bool opens = true;
    std::vector<FoundDevice> devicesFound;  // what the open looked at
    std::vector<FoundDevice> surveyed;      // what a survey finds
    // Bytes waiting in the bridge, received before the call at hand; a discard drops them.
    std::deque<std::uint8_t> received;
    // What each read gets once nothing is waiting; an empty queue answers nothing.
    std::deque<std::optional<std::uint8_t>> reads;
    std::function<void(std::uint8_t)> afterWrite;  // e.g. to make bytes arrive meanwhile
    std::deque<std::optional<std::uint16_t>> statuses;
    std::optional<std::uint16_t> idleStatus = 0;  // when `statuses` is empty
    bool discardWorks = true;
    bool gone = false;               // what deviceGone() says
    bool driverMissing = false;      // what driverMissing() says
    std::vector<std::string> calls;  // "open Power Supply", "open Power Supply serial ZD1"…
    std::vector<std::chrono::microseconds> callTimes;  // when each of `calls` began
    std::chrono::microseconds now{0};  // the link's clock: its waits and the tests move it on
    std::function<void(const std::string&)> onCall;  // runs at each call, as it is noted
    int closes = 0;

    void note(std::string call) {
        if (onCall) onCall(call);
        calls.push_back(std::move(call));
        callTimes.push_back(now);
    }
    std::vector<std::string> take() {
        callTimes.clear();
        return std::exchange(calls, {});
    }
};

class ScriptedBridge : public Bridge {
  public:
    explicit ScriptedBridge(std::shared_ptr<BridgeScript> script) : script_(std::move(script)) {}

    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override {
        script_->note("open " + description + (serial ? " serial " + *serial : ""));
        return script_->opens;
    }
    bool setBaudRate(int baud) override {
        script_->note("baud " + std::to_string(baud));
        return true;
    }
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override {
        script_->note("timeouts " + std::to_string(read.count()) + " " +
                      std::to_string(write.count()));
        return true;
    }
    bool writeByte(std::uint8_t byte) override {
        script_->note("write " + hexByte(byte));
        if (script_->afterWrite) script_->afterWrite(byte);
        return true;
    }
    std::optional<std::uint8_t> readByte() override {
        script_->note("read");
        if (!script_->received.empty()) {
            const std::uint8_t byte = script_->received.front();
            script_->received.pop_front();
            return byte;
        }
        if (script_->reads.empty()) return std::nullopt;
        const std::optional<std::uint8_t> byte = script_->reads.front();
        script_->reads.pop_front();
        return byte;
    }
    std::optional<std::uint16_t> modemStatus() override {
        script_->note("status");
        if (script_->statuses.empty()) return script_->idleStatus;
        const std::optional<std::uint16_t> status = script_->statuses.front();
        script_->statuses.pop_front();
        return status;
    }
    bool discardReceived() override {
        script_->note("discard");
        if (!script_->discardWorks) return false;
        script_->received.clear();
        return true;
    }
    bool deviceGone() const override { return script_->gone; }
    bool driverMissing() const override { return script_->driverMissing; }
    void close() override {
        script_->note("close");
        ++script_->closes;
    }
    std::vector<FoundDevice> devicesFound() const override { return script_->devicesFound; }
    std::vector<FoundDevice> survey(const std::string& description) override {
        script_->note("survey " + description);
        return script_->surveyed;
    }

  private:
    std::shared_ptr<BridgeScript> script_;
};

// What the link asks of a scripted bridge to open the supply, its wait logged: the drop of
// whatever came before each start-up byte, and of what the start-up left behind.
inline const std::vector<std::string> kOpenCalls = {"open Power Supply",
                                                    "baud 9600",
                                                    "timeouts 100 100",
                                                    "sleep 100",
                                                    "discard",
                                                    "write 0xF1",
                                                    "read",
                                                    "discard",
                                                    "write 0x00",
                                                    "read",
                                                    "discard"};

// The waits of a link over a scripted bridge: logged, and moving the script's clock instead of
// sleeping.
inline protocol::Sleep scriptedSleep(const std::shared_ptr<BridgeScript>& script) {
    return [script](std::chrono::milliseconds duration) {
        script->note("sleep " + std::to_string(duration.count()));
        script->now += duration;
    };
}
inline protocol::Clock scriptedClock(const std::shared_ptr<BridgeScript>& script) {
    return [script] { return std::chrono::steady_clock::time_point(script->now); };
}

// A link over a scripted bridge whose waits are logged instead of slept.
inline std::unique_ptr<SupplyLink> scriptedLink(const std::shared_ptr<BridgeScript>& script) {
    return std::make_unique<SupplyLink>(std::make_unique<ScriptedBridge>(script),
                                        scriptedSleep(script), scriptedClock(script));
}

}  // namespace zdroj::test
