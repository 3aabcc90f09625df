/*
 * Plays an FTDI chip together with the power supply wired behind it, at the level of USB control
 * and bulk requests. Bytes from bulkOut() queue in towardsSupply_ with an arrival time, and a
 * later bulkIn() hands the due ones to the supply's small state machine, whose answers join
 * towardsHost_ and leave in that or a later packet. No timer or thread runs here, so nothing is
 * answered until the host reads. Tests steer and inspect the same state through the setters and
 * getters under mutex_. The helpers that control(), bulkOut() and bulkIn() call take no lock and
 * rely on the caller holding it.
 */
#include "tests/support/ftdi_chip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zdroj::test {

namespace {
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kReset = 0x00, kModemControl = 0x01, kFlowControl = 0x02, kBaudRate = 0x03,
                       kLineFormat = 0x04, kPollModemStatus = 0x05, kSetLatency = 0x09,
                       kGetLatency = 0x0A;
constexpr std::uint16_t kResetSio = 0, kPurgeTowardsSupply = 1, kPurgeTowardsHost = 2;
constexpr std::uint8_t kCts = 0x10, kDsr = 0x20;
constexpr std::uint8_t kTransmitterEmpty = 0x60;  // THRE and TEMT in the line-status byte
constexpr std::uint8_t kStartupFirst = 0xF1;
// A byte takes about 1 ms on the wire at 9600 baud, and the supply answers at once.
constexpr std::chrono::milliseconds kAnswerDelay{2};
}  // namespace

FtdiChip::FtdiChip(FtdiIdentity identity) : identity_(std::move(identity)) {}

// Read when a byte is delivered, so it also governs bytes written earlier that are still on their
// way.
void FtdiChip::setReply(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = reply;
}

void FtdiChip::setStartupAnswered(bool answered) {
    std::lock_guard lock(mutex_);
    startupAnswered_ = answered;
}

void FtdiChip::setFuseTripped(bool tripped) {
    std::lock_guard lock(mutex_);
    fuseTripped_ = tripped;
}

// Values always sit at the tail of towardsHost_, and valueBytes_ counts how many of its last bytes
// they are. DSR is derived from that count.
void FtdiChip::offerValues(std::uint8_t voltage, std::uint8_t current) {
    std::lock_guard lock(mutex_);
    towardsHost_.push_back(voltage);
    towardsHost_.push_back(current);
    valueBytes_ += 2;
}

// Once pinned, the host's own latency requests still succeed but change nothing.
void FtdiChip::pinLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(mutex_);
    pinnedLatency_ = latency;
    latencyMs_ = static_cast<int>(latency.count());
}

// The lock is taken in takeWrittenWithTimes(). Both empty the same record, so bytes taken by one
// are not seen by the other.
std::vector<std::uint8_t> FtdiChip::takeWritten() {
    std::vector<std::uint8_t> bytes;
    for (const Written& written : takeWrittenWithTimes()) bytes.push_back(written.byte);
    return bytes;
}

std::vector<FtdiChip::Written> FtdiChip::takeWrittenWithTimes() {
    std::lock_guard lock(mutex_);
    return std::exchange(written_, {});
}

std::size_t FtdiChip::bytesWrittenInAll() const {
    std::lock_guard lock(mutex_);
    return bytesWrittenInAll_;
}

FtdiChip::Clock::time_point FtdiChip::baudRateSetAt() const {
    std::lock_guard lock(mutex_);
    return baudRateSetAt_;
}

int FtdiChip::baudRate() const {
    std::lock_guard lock(mutex_);
    return baudRate_;
}

std::uint16_t FtdiChip::lineFormat() const {
    std::lock_guard lock(mutex_);
    return lineFormat_;
}

int FtdiChip::latencyMs() const {
    std::lock_guard lock(mutex_);
    return latencyMs_;
}

int FtdiChip::flowControl() const {
    std::lock_guard lock(mutex_);
    return flowControl_;
}

int FtdiChip::resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

int FtdiChip::receivePurges() const {
    std::lock_guard lock(mutex_);
    return receivePurges_;
}

int FtdiChip::transmitPurges() const {
    std::lock_guard lock(mutex_);
    return transmitPurges_;
}

// An answer counts only once a bulkIn() has delivered the byte that caused it.
std::size_t FtdiChip::bytesWaiting() const {
    std::lock_guard lock(mutex_);
    return towardsHost_.size();
}

// Status polls, as "S", and written bytes, as two hex digits, share one list, which shows their
// order relative to each other.
std::vector<std::string> FtdiChip::takeWire() {
    std::lock_guard lock(mutex_);
    return std::exchange(wire_, {});
}

std::optional<std::vector<std::uint8_t>> FtdiChip::control(const Setup& setup,
                                                           std::span<const std::uint8_t>) {
    std::lock_guard lock(mutex_);
    if (setup.requestType == kVendorOut) {
        switch (setup.request) {
            case kReset:
                // A full reset clears both directions but counts only in resets_, not as a purge.
                // Where the supply stands in its exchange, expecting_, is untouched.
                if (setup.value == kResetSio || setup.value == kPurgeTowardsSupply) {
                    towardsSupply_.clear();
                    if (setup.value == kPurgeTowardsSupply) ++transmitPurges_;
                }
                if (setup.value == kResetSio || setup.value == kPurgeTowardsHost) {
                    towardsHost_.clear();
                    // Must fall to zero with the queue: answer() steps back this many bytes from
                    // the end to find its place.
                    valueBytes_ = 0;
                    if (setup.value == kPurgeTowardsHost) ++receivePurges_;
                }
                if (setup.value == kResetSio) ++resets_;
                return std::vector<std::uint8_t>{};
            case kModemControl:
                return std::vector<std::uint8_t>{};
            case kFlowControl:
                flowControl_ = setup.index >> 8;
                return std::vector<std::uint8_t>{};
            case kBaudRate:
                setBaudFromDivisor(setup.value, setup.index);
                baudRateSetAt_ = Clock::now();
                return std::vector<std::uint8_t>{};
            case kLineFormat:
                lineFormat_ = setup.value;
                return std::vector<std::uint8_t>{};
            case kSetLatency:
                // A latency of zero is refused, pinned or not.
                if ((setup.value & 0xFF) == 0) return std::nullopt;
                if (!pinnedLatency_) latencyMs_ = setup.value & 0xFF;
                return std::vector<std::uint8_t>{};
        }
    } else if (setup.requestType == kVendorIn) {
        switch (setup.request) {
            case kPollModemStatus:
                wire_.push_back("S");
                return std::vector<std::uint8_t>{modemLines(), kTransmitterEmpty};
            case kGetLatency:
                return std::vector<std::uint8_t>{static_cast<std::uint8_t>(latencyMs_)};
        }
    }
    return std::nullopt;
}

void FtdiChip::bulkOut(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Bytes follow one another on the wire, so a new transfer starts after the last byte still
    // queued. Three bytes written to an idle line arrive after 2, 4 and 6 ms; one written 1 ms
    // later arrives after 8 ms. This keeps the queue sorted by arrival, which deliverArrived()
    // depends on.
    auto arrives = Clock::now();
    if (!towardsSupply_.empty()) arrives = std::max(arrives, towardsSupply_.back().arrives);
    for (std::uint8_t byte : bytes) {
        written_.push_back({Clock::now(), byte});
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        wire_.push_back(hex);
        ++bytesWrittenInAll_;
        arrives += kAnswerDelay;
        towardsSupply_.push_back({arrives, byte});
    }
}

std::optional<std::vector<std::uint8_t>> FtdiChip::bulkIn(std::size_t maxLength) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Done before the latency check, so bytes reach the supply even when this call yields no
    // packet.
    deliverArrived(now);
    // At most one packet leaves per latency period, however much is waiting. When the period is
    // over one goes out even without data, carrying just the two status bytes.
    if (now - lastPacket_ < std::chrono::milliseconds(latencyMs_)) return std::nullopt;
    lastPacket_ = now;
    std::vector<std::uint8_t> packet{modemLines(), kTransmitterEmpty};
    // An FT232R packet is 64 bytes, an FT232H packet 512, each led by the two status bytes.
    const std::size_t room = std::min(maxLength, isHighSpeed() ? std::size_t{512} : 64) - 2;
    // Of a 64-byte packet 62 bytes are data. maxLength must be at least 2, as the subtraction is
    // unsigned.
    const std::size_t count = std::min(room, towardsHost_.size());
    packet.insert(packet.end(), towardsHost_.begin(), towardsHost_.begin() + count);
    towardsHost_.erase(towardsHost_.begin(), towardsHost_.begin() + count);
    // Replies leave first, so values remain as long as the queue does. With one reply and two
    // values waiting, taking two bytes leaves one value, and DSR stays up in the next packet.
    valueBytes_ = std::min(valueBytes_, towardsHost_.size());
    return packet;
}

std::uint8_t FtdiChip::modemLines() const {
    return (fuseTripped_ ? kCts : 0) | (valueBytes_ > 0 ? kDsr : 0);
}

bool FtdiChip::lineUnderstood() const {
    // A UART copes with about 3 % of deviation in the baud rate.
    return std::abs(baudRate_ - 9600) <= 9600 * 3 / 100 && lineFormat_ == 0x0008;
}

// Line settings are judged at delivery, not at writing. A byte the supply cannot understand is
// dropped without moving expecting_.
void FtdiChip::deliverArrived(Clock::time_point now) {
    while (!towardsSupply_.empty() && towardsSupply_.front().arrives <= now) {
        const std::uint8_t byte = towardsSupply_.front().byte;
        towardsSupply_.pop_front();
        if (lineUnderstood()) answer(byte);
    }
}

void FtdiChip::answer(std::uint8_t byte) {
    // Replies go in front of values already waiting, as the supply sends them in that order.
    auto reply = [this](std::uint8_t out) {
        towardsHost_.insert(towardsHost_.end() - static_cast<std::ptrdiff_t>(valueBytes_), out);
    };
    switch (expecting_) {
        case Expecting::VoltageOrStartup:
            // Special only as the first byte of a pair; as a current the same byte is ordinary
            // data.
            if (byte == kStartupFirst) {
                expecting_ = Expecting::StartupSecond;
                if (startupAnswered_) reply(byte);
                return;
            }
            expecting_ = Expecting::Current;
            break;
        case Expecting::StartupSecond:
            // Whatever the second byte is, it ends the startup. Both startup bytes heed
            // startupAnswered_ and not reply_.
            expecting_ = Expecting::VoltageOrStartup;
            if (startupAnswered_) reply(byte);
            return;
        case Expecting::Current:
            expecting_ = Expecting::VoltageOrStartup;
            break;
    }
    // With any other setting the supply stays silent, though the exchange has still moved on.
    if (reply_ == Reply::Echo) reply(byte);
    if (reply_ == Reply::Wrong) reply(static_cast<std::uint8_t>(byte ^ 0x01));
}

void FtdiChip::setBaudFromDivisor(std::uint16_t value, std::uint16_t index) {
    // The divisor counts eighths: 14 bits of whole part, the fraction's code in the top two bits
    // of wValue and one more bit in wIndex (its high byte on the FT232H, whose low byte is the
    // interface and whose bit 9 selects the 12 MHz clock).
    static constexpr double kEighths[8] = {0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875};
    const int highBits = isHighSpeed() ? index >> 8 : index;
    // For 9600 baud on the FT232R, value 0x4138 and index 0 give whole part 312 and code 1, so
    // 312.5, and 3000000 / 312.5 = 9600.
    const int code = (value >> 14) | ((highBits & 1) << 2);
    const double clock = (isHighSpeed() && (highBits & 2)) ? 12e6 : 3e6;
    double divisor = (value & 0x3FFF) + kEighths[code];
    if (!isHighSpeed() && divisor == 1) divisor = 1.5;  // the FT232R's 2 Mbaud special case
    // Divisor 0 stands for the undivided clock, which also avoids dividing by zero.
    baudRate_ =
        divisor == 0 ? static_cast<int>(clock) : static_cast<int>(std::lround(clock / divisor));
}

}  // namespace zdroj::test
