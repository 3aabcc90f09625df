/*
 * Passes each call straight on to an inner FtdiBridge and hands its answer back unchanged. Only
 * modemStatus() does more: it first stores the current steady_clock time. A measuring caller takes
 * a moment, lets the program run, then asks lineReadsSince() for the times noted from that moment
 * on.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/ftdi_bridge.h"

namespace zdroj::bench {

// The FTDI bridge, with the time of every read of the modem lines noted.
class TimedBridge : public zdroj::Bridge {
  public:
    using Clock = std::chrono::steady_clock;

    // Gives back a copy, so the caller can go through the times without the lock. A time equal to
    // `from` is included.
    std::vector<Clock::time_point> lineReadsSince(Clock::time_point from) {
        const std::lock_guard lock(mutex_);
        std::vector<Clock::time_point> out;
        for (Clock::time_point at : lineReads_)
            if (at >= from) out.push_back(at);
        return out;
    }

    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override {
        return inner_.openByDescription(description, serial);
    }
    bool setBaudRate(int baud) override { return inner_.setBaudRate(baud); }
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override {
        return inner_.setTimeouts(read, write);
    }
    bool writeByte(std::uint8_t byte) override { return inner_.writeByte(byte); }
    std::optional<std::uint8_t> readByte() override { return inner_.readByte(); }
    std::optional<std::uint16_t> modemStatus() override {
        {
            // The inner block lets go of the lock before the device is asked, so a slow read never
            // holds up lineReadsSince().
            const std::lock_guard lock(mutex_);
            // Noted before the read, so a failed one counts too.
            lineReads_.push_back(Clock::now());
        }
        return inner_.modemStatus();
    }
    bool discardReceived() override { return inner_.discardReceived(); }
    bool deviceGone() const override { return inner_.deviceGone(); }
    void close() override { inner_.close(); }
    std::vector<zdroj::FoundDevice> devicesFound() const override { return inner_.devicesFound(); }

  private:
    zdroj::FtdiBridge inner_;
    std::mutex mutex_;  // guards lineReads_
    std::vector<Clock::time_point> lineReads_;
};

}  // namespace zdroj::bench
