#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zdroj::test {

// What an FTDI device tells the host about itself. Product ids 0x6001 (FT232R) and 0x6014
// (FT232H) are played; a device without a serial string leaves `serial` empty.
struct FtdiIdentity {
    std::uint16_t productId = 0x6001;
    std::string manufacturer = "FTDI";
    std::string product = "Power Supply";
    std::optional<std::string> serial = "ZD000001";
};

// One FTDI USB-serial chip with the power supply behind its serial line, at the level of the
// chip's USB requests. EmulatedUsb feeds it the host's requests; a test steers the supply and
// reads what reached the chip. Thread-safe: the USB side runs on umockdev's thread.
//
// The supply answers each byte about 2 ms after it arrives (start-up bytes with their echo,
// setting bytes as `Reply` says), but only while the line runs at 9600 baud, 8N1. The chip hands
// received bytes to the host once its latency timer has run out since the last packet, and an
// empty packet (the two modem-status bytes alone) when nothing is there.
class FtdiChip {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Reply { Echo, Wrong, Missing };
    struct Written {
        Clock::time_point at;
        std::uint8_t byte;
    };
    struct Setup {
        std::uint8_t requestType;
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t index;
        std::uint16_t length;
    };

    explicit FtdiChip(FtdiIdentity identity);

    const FtdiIdentity& identity() const { return identity_; }
    bool isHighSpeed() const { return identity_.productId == 0x6014; }

    // Steering the supply.
    void setReply(Reply reply);                                    // for the bytes of a setting
    void setStartupAnswered(bool answered);                        // for the two start-up bytes
    void setFuseTripped(bool tripped);                             // CTS
    void offerValues(std::uint8_t voltage, std::uint8_t current);  // DSR while they wait
    // The chip keeps this latency whatever the host asks (a chip whose packets come slowly).
    void pinLatency(std::chrono::milliseconds latency);

    // What reached the chip.
    std::vector<std::uint8_t> takeWritten();  // every byte the host wrote, since the last take
    std::vector<Written> takeWrittenWithTimes();
    std::size_t bytesWrittenInAll() const;  // every byte the host wrote, takes or not
    // The wire's order since the last take: each byte the host wrote as two hex digits, each
    // modem-status poll as "S" ("78 S 32" would be a poll inside a setting).
    std::vector<std::string> takeWire();
    Clock::time_point baudRateSetAt() const;  // when the host last set the baud rate
    int baudRate() const;                     // as decoded from the divisor
    std::uint16_t lineFormat() const;         // SET_DATA's value: 0x0008 is 8N1
    int latencyMs() const;
    int flowControl() const;  // SET_FLOW_CTRL's mode (high byte of wIndex)
    int resets() const;
    int receivePurges() const;         // the chip's FIFO towards the host emptied (tciflush)
    int transmitPurges() const;        // the chip's FIFO towards the supply emptied (tcoflush)
    std::size_t bytesWaiting() const;  // towards the host, replies and values

    // The USB side. A vendor request answers with its IN data (empty for OUT), or nothing to
    // stall it.
    std::optional<std::vector<std::uint8_t>> control(const Setup& setup,
                                                     std::span<const std::uint8_t> data);
    void bulkOut(std::span<const std::uint8_t> bytes);
    // The next IN packet if the latency timer allows one now.
    std::optional<std::vector<std::uint8_t>> bulkIn(std::size_t maxLength);

  private:
    enum class Expecting { VoltageOrStartup, StartupSecond, Current };
    struct OnTheLine {
        Clock::time_point arrives;
        std::uint8_t byte;
    };

    std::uint8_t modemLines() const;
    bool lineUnderstood() const;
    void deliverArrived(Clock::time_point now);
    void answer(std::uint8_t byte);
    void setBaudFromDivisor(std::uint16_t value, std::uint16_t index);

    const FtdiIdentity identity_;
    mutable std::mutex mutex_;
    Reply reply_ = Reply::Echo;
    bool startupAnswered_ = true;
    bool fuseTripped_ = false;
    Expecting expecting_ = Expecting::VoltageOrStartup;
    std::optional<std::chrono::milliseconds> pinnedLatency_;

    std::vector<Written> written_;
    std::vector<std::string> wire_;
    std::size_t bytesWrittenInAll_ = 0;
    std::deque<OnTheLine> towardsSupply_;
    std::deque<std::uint8_t> towardsHost_;
    std::size_t valueBytes_ = 0;  // the values at the end of towardsHost_
    Clock::time_point lastPacket_ = Clock::now();

    Clock::time_point baudRateSetAt_{};
    int baudRate_ = 9600;  // the chip's own defaults: 9600 baud, 8N1, 16 ms
    std::uint16_t lineFormat_ = 0x0008;
    int latencyMs_ = 16;
    int flowControl_ = 0;
    int resets_ = 0;
    int receivePurges_ = 0;
    int transmitPurges_ = 0;
};

}  // namespace zdroj::test
