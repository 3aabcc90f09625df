#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "link/bridge.h"
#include "link/supply_link.h"
#include "tests/support/link_contract.h"

namespace zdroj::test {

using std::chrono::milliseconds;

// Time as the faulty bridge and the link's waits see it: nothing really sleeps, every wait and
// every time-out moves this clock on.
struct VirtualClock {
    milliseconds now{0};
    void advance(milliseconds by) { now += by; }
};

// What the faulty bridge did, kept apart from the bridge so that a test still sees it after the
// link has taken the bridge.
struct FaultLog : Traffic {
    VirtualClock clock;
    bool timeoutsAsked = false;  // the link asked for its time-outs
    bool unplugged = false;
    int bytesDiscarded = 0;  // received bytes that a drop took away unread
    // Set by a test: the cable comes out at the next call, or once so many bytes were written.
    bool pullCable = false;
    std::size_t pullAfterWrites = std::size_t(-1);
    int pollsToFail = 0;  // set by a test: so many polls fail before the bridge answers again

    // The bytes that really arrived, from read number `from` on.
    std::vector<std::uint8_t> arrivedSince(std::size_t from) const {
        std::vector<std::uint8_t> out;
        for (std::size_t i = from; i < reads.size(); ++i)
            if (reads[i].byte) out.push_back(*reads[i].byte);
        return out;
    }
};

// How often each kind of bad luck strikes, each a chance per call out of 1000.
struct FaultRates {
    int openFails = 60;
    int callFails = 40;       // configuration, write, drop or status call reports failure
    int writeLost = 40;       // the write "succeeds" but the supply never gets the byte
    int writeStalls = 150;    // the write takes part or all of its time-out
    int byteNeverComes = 80;  // a reply that the supply owes is lost
    int replyTooLate = 60;    // a reply comes only after its read has timed out
    int wrongByte = 60;       // a reply arrives altered
    int strayByte = 40;       // noise: a random byte arrives before the real reply
    int valuesBetween = 40;   // the supply's actual values arrive between a byte and its reply
    int lateByte = 150;       // a reply arrives, but only part-way into the time-out
    int flicker = 120;        // the modem bits read are random
    int spuriousDsr = 60;     // DSR asserted with nothing waiting
    int valuesOffered = 120;  // the supply puts two actual values up on DSR
    int fuseToggles = 50;     // the fuse trips or recovers
    int unplugPerCall = 4;    // the bridge vanishes, possibly in the middle of an exchange
    int goneTold = 500;       // once unplugged, the bridge says the device is gone (per scenario)

    // A bridge and supply that never misbehave, to switch single faults on.
    static constexpr FaultRates none() { return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
};

// A supply and bridge that answer the link's protocol the way a worn cable, a noisy line or a
// confused supply would, chosen by a seed so that every scenario can be replayed. The supply
// echoes every byte it receives and now and then offers actual values on DSR; the faults above
// are laid over that. Every byte read is noted with where it came from. All waits run on the
// log's virtual clock:
//   - a read that gets a byte takes at most the read time-out, one that gets none takes all of it;
//   - a write, a drop and a modem-status call take at most the write time-out;
//   - until the time-outs are set, a read waits libftdi's default of 5 s, as a real bridge would.
// An unplug fails the transfer under way part-way into its time-out and every later call at once,
// as a device that is gone does; some bridges then say the device is gone, others only fail.
class FaultyBridge : public Bridge {
  public:
    static constexpr milliseconds kDefaultTimeout{5000};

    FaultyBridge(std::uint32_t seed, std::shared_ptr<FaultLog> log, FaultRates rates = {})
        : random_(seed), log_(std::move(log)), rates_(rates) {}

    // Its supply has no serial string, so none asked for is found.
    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override {
        ++log_->calls;
        if (description != protocol::kDescription || serial || chance(rates_.openFails))
            return false;
        open_ = true;
        return true;
    }
    bool setBaudRate(int) override {
        if (!usable()) return failInFlight(milliseconds{0});
        return !chance(rates_.callFails);
    }
    bool setTimeouts(milliseconds read, milliseconds write) override {
        log_->timeoutsAsked = true;
        if (!usable()) return failInFlight(milliseconds{0});
        // The status may be lost on the way back, but the chip has its time-outs.
        readTimeout_ = read;
        writeTimeout_ = write;
        return !chance(rates_.callFails);
    }
    bool writeByte(std::uint8_t byte) override {
        log_->written.push_back(byte);
        if (!usable()) {
            failInFlight(writeTimeout_);
            return false;
        }
        if (chance(rates_.writeStalls)) log_->clock.advance(upTo(writeTimeout_));
        if (chance(rates_.callFails)) return false;
        if (chance(rates_.writeLost)) return true;
        // The supply answers each byte it gets: the echo, or a confused one.
        if (chance(rates_.valuesBetween)) offerValues();
        if (chance(rates_.byteNeverComes)) return true;
        if (chance(rates_.strayByte)) arrive(anyByte(), Origin::Noise);
        arrive(chance(rates_.wrongByte) ? alter(byte) : byte, Origin::Reply);
        return true;
    }
    std::optional<std::uint8_t> readByte() override {
        const bool up = usable();
        if (up) maybeOfferValues();
        Read read;
        if (!up) {
            failInFlight(readTimeout_);
        } else if (pending_.empty() || chance(rates_.byteNeverComes)) {
            if (!pending_.empty()) takeFront();  // lost on the line
            log_->clock.advance(readTimeout_);
        } else if (chance(rates_.replyTooLate)) {
            log_->clock.advance(readTimeout_);  // it stays on its way, for a later read
        } else {
            if (chance(rates_.lateByte)) log_->clock.advance(upTo(readTimeout_));
            read = takeFront();
            if (chance(rates_.wrongByte)) read.byte = alter(*read.byte);
        }
        read.readAfterPolls = log_->polls.size();
        log_->reads.push_back(read);
        return read.byte;
    }
    std::optional<std::uint16_t> modemStatus() override {
        Poll poll{std::nullopt, log_->clock.now, log_->clock.now};
        if (!usable()) {
            failInFlight(writeTimeout_);
        } else {
            maybeOfferValues();
            if (chance(rates_.writeStalls)) log_->clock.advance(upTo(writeTimeout_));
            if (chance(rates_.fuseToggles)) tripped_ = !tripped_;
            const bool failedByTest = log_->pollsToFail > 0 && log_->pollsToFail-- > 0;
            if (!failedByTest && !chance(rates_.callFails)) {
                std::uint16_t bits = 0;
                if (tripped_) bits |= protocol::kCtsFuseTripped;
                if (valuesWaiting() || chance(rates_.spuriousDsr))
                    bits |= protocol::kDsrValuesWaiting;
                if (chance(rates_.flicker)) bits = static_cast<std::uint16_t>(random_());
                poll.status = bits;
            }
        }
        poll.end = log_->clock.now;
        log_->polls.push_back(poll);
        return poll.status;
    }
    bool discardReceived() override {
        bool discarded = false;
        if (!usable()) {
            failInFlight(writeTimeout_);
        } else {
            if (chance(rates_.writeStalls)) log_->clock.advance(upTo(writeTimeout_));
            discarded = !chance(rates_.callFails);
            if (discarded) {
                log_->bytesDiscarded += static_cast<int>(pending_.size());
                pending_.clear();
            }
        }
        log_->discards.push_back(discarded);
        return discarded;
    }
    bool deviceGone() const override {
        // Said only once a call has failed on the missing device, as libusb does.
        const bool gone = tellsGone_ && failedSinceUnplug_;
        if (gone) log_->goneReported = true;
        return gone;
    }
    void close() override {
        ++log_->calls;
        ++log_->closes;
        open_ = false;
    }

  private:
    // Every call after opening may be the one during which the cable comes out.
    bool usable() {
        ++log_->calls;
        const bool pulled = log_->pullCable || log_->written.size() >= log_->pullAfterWrites;
        if (open_ && !log_->unplugged && (pulled || chance(rates_.unplugPerCall))) {
            log_->unplugged = true;
            unplugInFlight_ = true;
            tellsGone_ = chance(rates_.goneTold);
            pending_.clear();
        }
        if (log_->unplugged) failedSinceUnplug_ = true;
        return open_ && !log_->unplugged;
    }
    // The transfer under way when the cable came out fails part-way into its time-out; a device
    // that is gone fails every later one at once.
    // Configuration calls wait nothing that the model counts.
    bool failInFlight(milliseconds timeout) {
        if (std::exchange(unplugInFlight_, false)) log_->clock.advance(upTo(timeout));
        return false;
    }
    void arrive(std::uint8_t byte, Origin origin) {
        pending_.push_back({byte, log_->written.size(), origin});
    }
    Read takeFront() {
        const Read read = pending_.front();
        pending_.pop_front();
        return read;
    }
    bool valuesWaiting() const {
        return std::any_of(pending_.begin(), pending_.end(),
                           [](const Read& read) { return read.origin == Origin::Value; });
    }
    void offerValues() {
        arrive(anyByte(), Origin::Value);
        arrive(anyByte(), Origin::Value);
    }
    void maybeOfferValues() {
        if (!valuesWaiting() && chance(rates_.valuesOffered)) offerValues();
    }
    bool chance(int perMille) {
        return std::uniform_int_distribution<int>(0, 999)(random_) < perMille;
    }
    milliseconds upTo(milliseconds limit) {
        return milliseconds(std::uniform_int_distribution<long>(0, limit.count())(random_));
    }
    std::uint8_t anyByte() { return static_cast<std::uint8_t>(random_()); }
    std::uint8_t alter(std::uint8_t byte) {
        return static_cast<std::uint8_t>(byte ^
                                         std::uniform_int_distribution<int>(1, 255)(random_));
    }

    std::mt19937 random_;
    std::shared_ptr<FaultLog> log_;
    FaultRates rates_;
    bool open_ = false;
    bool tripped_ = false;
    bool unplugInFlight_ = false;
    bool tellsGone_ = false;
    bool failedSinceUnplug_ = false;
    milliseconds readTimeout_ = kDefaultTimeout;
    milliseconds writeTimeout_ = kDefaultTimeout;
    std::deque<Read> pending_;  // bytes received and not yet read, with where they came from
};

// A link over a faulty bridge whose waits and clock are the virtual clock.
inline std::unique_ptr<SupplyLink> faultyLink(std::uint32_t seed,
                                              const std::shared_ptr<FaultLog>& log,
                                              FaultRates rates = {}) {
    return std::make_unique<SupplyLink>(
        std::make_unique<FaultyBridge>(seed, log, rates),
        [log](milliseconds duration) { log->clock.advance(duration); },
        [log] { return std::chrono::steady_clock::time_point(log->clock.now); });
}

}  // namespace zdroj::test
