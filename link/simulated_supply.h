#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/bridge.h"
#include "link/protocol.h"

namespace zdroj {

// A supply that lives in the program: it answers the byte protocol like the real one and drives a
// resistive load, so the window can be tried without hardware.
//
// Each start-up byte is answered with its echo and each setting byte is echoed. After a complete
// setting, and about once a second, the supply offers its actual values: DSR is asserted with the
// output voltage code and the current-limit code waiting. The load is resistive, 10 ohms unless
// told otherwise: a setting whose voltage over the load draws more than its current limit trips
// the fuse (CTS asserted, output off, 0 V reported) until a setting within the limit arrives.
// Over 10 ohms the current in 0.01 A steps equals the voltage code in 0.1 V steps.
class SimulatedSupply : public Bridge {
  public:
    static constexpr std::chrono::milliseconds kReportPeriod{1000};
    static constexpr double kDefaultLoadOhms = 10.0;

    // `clock` paces the periodic reports; `wait`, when given, is called with the read time-out
    // when a read finds no byte, as a real bridge would block (the programs give the thread's
    // sleep, tests a virtual one or none). `serial` is the USB serial string it answers to; by
    // default it has none. `loadOhms`: the load on its output, above 0.
    explicit SimulatedSupply(protocol::Clock clock = std::chrono::steady_clock::now,
                             protocol::Sleep wait = {},
                             std::optional<std::string> serial = std::nullopt,
                             double loadOhms = kDefaultLoadOhms);
    // The supply as the programs run it: on the real clock, with reads that block like a bridge's.
    static std::unique_ptr<SimulatedSupply> inRealTime(double loadOhms = kDefaultLoadOhms);

    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override;
    bool setBaudRate(int baud) override;
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override;
    bool writeByte(std::uint8_t byte) override;
    std::optional<std::uint8_t> readByte() override;
    std::optional<std::uint16_t> modemStatus() override;
    bool discardReceived() override;
    bool deviceGone() const override { return false; }  // it lives as long as the program
    void close() override;
    // The supply as a survey finds it: the FT232R bridge it stands for, on no bus (bus and device
    // 0), with its serial string; usable unless it is open.
    std::vector<FoundDevice> survey(const std::string& description) override;

    bool fuseTripped() const { return tripped_; }
    std::uint8_t voltageCode() const { return voltageCode_; }
    // The voltage code at the output: the set one, or 0 while the fuse is tripped.
    std::uint8_t outputVoltageCode() const { return tripped_ ? 0 : voltageCode_; }

  private:
    enum class Expecting { VoltageOrStartup, StartupSecond, Current };

    void applySetting(std::uint8_t voltage, std::uint8_t current);
    void offerValues();
    void offerValuesWhenDue();

    protocol::Clock clock_;
    protocol::Sleep wait_;
    std::optional<std::string> serial_;
    double loadOhms_;
    std::chrono::milliseconds readTimeout_{0};
    bool open_ = false;
    Expecting expecting_ = Expecting::VoltageOrStartup;
    std::uint8_t pendingVoltage_ = 0;
    std::uint8_t voltageCode_ = 0;
    std::uint8_t currentCode_ = 0;
    bool tripped_ = false;
    std::deque<std::uint8_t> replies_;
    int valueBytesWaiting_ = 0;  // the actual values at the end of replies_
    std::chrono::steady_clock::time_point lastReport_{};
};

}  // namespace zdroj
