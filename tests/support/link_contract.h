#pragma once

// What the supply link promises whatever its bridge does, written once for the seeded fault
// scenarios and the fuzzer (standard library only, so that the fuzzer's clang build takes it):
//   - every operation returns within its bound on the bridge's clock;
//   - it answers only with bytes that really arrived, and a setting is confirmed only by bytes
//     that arrived after its own byte went out, never by what the supply sent before;
//   - actual values are never made of a reply to a byte the link wrote;
//   - a setting that watches the lines reads them inside its waits only, and hands each read on;
//   - the supply counts as lost exactly when the bridge said its device is gone or the status
//     polls failed for a second in a row, and a lost link makes no bridge call but the close.
// The test bridges note what the link did to them in a Traffic; the checks read it.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "link/supply_link.h"

namespace zdroj::test {

using std::chrono::milliseconds;

// Where a byte the link read came from, as far as the bridge that delivered it knows.
enum class Origin {
    Unknown,  // a bridge that does not tell (the fuzzer's)
    Reply,    // the supply's answer to a byte the link wrote
    Value,    // one of the supply's actual values
    Noise,    // made on the line
};

struct Read {
    std::optional<std::uint8_t> byte;    // nothing when the read timed out
    std::size_t arrivedAfterWrites = 0;  // how many bytes the link had written when it arrived
    Origin origin = Origin::Unknown;
    std::size_t readAfterPolls = 0;  // how many status polls the link had made when it read it
};

struct Poll {
    std::optional<std::uint16_t> status;
    milliseconds start{0};
    milliseconds end{0};
};

// What the link did to a bridge, as the bridge saw it.
struct Traffic {
    std::vector<std::uint8_t> written;  // every byte handed to writeByte
    std::vector<Read> reads;
    std::vector<Poll> polls;
    std::vector<bool> discards;  // each drop of the received bytes: confirmed or not
    bool goneReported = false;   // deviceGone() has answered true
    int calls = 0;               // every bridge call but deviceGone()
    int closes = 0;
};

// The longest each link operation may take on the bridge's clock: its own fixed waits plus the
// worst case of every bridge call it makes, each bounded by the link's 100 ms time-outs.
namespace bound {
inline constexpr milliseconds kOpen = protocol::kWait + 7 * protocol::kTimeout;
inline constexpr milliseconds kSetting = 2 * protocol::kWait + 7 * protocol::kTimeout;
inline constexpr milliseconds kStatus = protocol::kTimeout;
inline constexpr milliseconds kValues = 3 * protocol::kTimeout;
}  // namespace bound

// The traffic and the link's state just before an operation.
struct Mark {
    milliseconds time{0};
    std::size_t written = 0;
    std::size_t reads = 0;
    std::size_t polls = 0;
    std::size_t discards = 0;
    int calls = 0;
    bool lost = false;
};

inline Mark mark(const Traffic& traffic, milliseconds now, const SupplyLink& link) {
    return {now,
            traffic.written.size(),
            traffic.reads.size(),
            traffic.polls.size(),
            traffic.discards.size(),
            traffic.calls,
            link.supplyLost()};
}

// Each check returns what the link broke, or nullptr when it kept its word.
namespace contract {

inline const char* openFailed(const SupplyError&, const Traffic& traffic) {
    if (traffic.calls != 1 || !traffic.written.empty() || !traffic.reads.empty())
        return "a failed open went on talking to the bridge";
    return nullptr;
}

inline const char* opened(const Traffic& traffic, milliseconds took) {
    if (took > bound::kOpen) return "OpenSupply overran its bound";
    if (traffic.reads.size() > 2) return "OpenSupply read more than the two answers";
    return nullptr;
}

// A lost link keeps away from the bridge.
inline const char* silentWhenLost(const Traffic& traffic, const Mark& before) {
    if (before.lost && traffic.calls != before.calls) return "a lost link called the bridge";
    return nullptr;
}

inline const char* setting(const Traffic& traffic, const Mark& before, milliseconds now,
                           std::uint8_t voltage, std::uint8_t current, bool accepted,
                           const SupplyLink& link) {
    if (now - before.time > bound::kSetting) return "SendSetting overran";
    if (const char* broken = silentWhenLost(traffic, before)) return broken;
    const std::size_t wrote = traffic.written.size() - before.written;
    const std::size_t read = traffic.reads.size() - before.reads;
    if (link.supplyLost()) {
        if (accepted) return "SendSetting confirmed on a lost supply";
        if (wrote > 2 || read > 2) return "SendSetting went on after the loss";
        return nullptr;
    }
    if (wrote != 2 || traffic.written[before.written] != voltage ||
        traffic.written[before.written + 1] != current)
        return "SendSetting did not write both codes";
    if (read != 2) return "SendSetting read not twice";
    const Read& voltageEcho = traffic.reads[before.reads];
    const Read& currentEcho = traffic.reads[before.reads + 1];
    // An answer must have arrived after its own byte went out, the voltage code being written
    // number before.written.
    const bool voltageAnswered =
        voltageEcho.byte == voltage && voltageEcho.arrivedAfterWrites > before.written;
    const bool currentAnswered =
        currentEcho.byte == current && currentEcho.arrivedAfterWrites > before.written + 1;
    if (accepted && !(voltageAnswered && currentAnswered)) {
        if (voltageEcho.byte == voltage && currentEcho.byte == current)
            return "SendSetting confirmed on bytes the supply had sent before";
        return "SendSetting confirmed without both echoes";
    }
    bool discardsConfirmed = true;
    for (std::size_t i = before.discards; i < traffic.discards.size(); ++i)
        discardsConfirmed = discardsConfirmed && traffic.discards[i];
    if (!accepted && voltageAnswered && currentAnswered && discardsConfirmed)
        return "SendSetting refused both echoes of its own bytes";
    return nullptr;
}

// A setting made with a LineWatch: what any setting promises, its bound stretched by what its
// reads of the lines took; it reads them at least once unless the supply is lost, never after
// its last echo, and hands on each status as the bridge gave it.
inline const char* watchedSetting(const Traffic& traffic, const Mark& before, milliseconds now,
                                  std::uint8_t voltage, std::uint8_t current, bool accepted,
                                  const SupplyLink& link,
                                  const std::vector<std::optional<std::uint16_t>>& handedOn) {
    milliseconds inReads{0};
    std::vector<std::optional<std::uint16_t>> made;
    for (std::size_t i = before.polls; i < traffic.polls.size(); ++i) {
        inReads += traffic.polls[i].end - traffic.polls[i].start;
        made.push_back(traffic.polls[i].status);
    }
    if (const char* broken =
            setting(traffic, before, now - inReads, voltage, current, accepted, link))
        return broken;
    if (handedOn != made) return "a setting did not hand on its reads of the lines as they came";
    if (link.supplyLost()) return nullptr;
    if (made.empty()) return "a setting read no lines in its waits";
    if (traffic.reads.back().readAfterPolls != traffic.polls.size())
        return "a setting read the lines after its last echo";
    return nullptr;
}

inline const char* lineStatus(const Traffic& traffic, const Mark& before, milliseconds now,
                              const std::optional<std::uint16_t>& status) {
    if (now - before.time > bound::kStatus) return "ReadLineStatus overran";
    if (const char* broken = silentWhenLost(traffic, before)) return broken;
    if (traffic.reads.size() != before.reads || traffic.written.size() != before.written)
        return "ReadLineStatus read or wrote bytes";
    if (before.lost) return status ? "a lost link made up a status" : nullptr;
    if (traffic.polls.size() != before.polls + 1) return "ReadLineStatus polled not once";
    if (status != traffic.polls.back().status)
        return "ReadLineStatus did not return what the bridge gave";
    return nullptr;
}

inline const char* actualValues(const Traffic& traffic, const Mark& before, milliseconds now,
                                const std::optional<Codes>& values, const SupplyLink& link) {
    if (now - before.time > bound::kValues) return "ReadActualValues overran";
    if (const char* broken = silentWhenLost(traffic, before)) return broken;
    if (traffic.written.size() != before.written) return "ReadActualValues wrote";
    if (link.supplyLost()) return values ? "ReadActualValues answered on a lost supply" : nullptr;
    // Leftovers that an earlier drop did not clear are dropped instead of reading.
    const bool droppedInstead =
        traffic.reads.size() == before.reads && traffic.discards.size() == before.discards + 1;
    if (droppedInstead) return values ? "ReadActualValues made up values" : nullptr;
    if (traffic.reads.size() != before.reads + 2) return "ReadActualValues read not twice";
    const Read& voltage = traffic.reads[before.reads];
    const Read& current = traffic.reads[before.reads + 1];
    if (values.has_value() != (voltage.byte && current.byte))
        return "ReadActualValues made up or dropped a value";
    if (!values) return nullptr;
    if (values->voltageCode != *voltage.byte || values->currentCode != *current.byte)
        return "ReadActualValues changed the bytes that came";
    if (voltage.origin == Origin::Reply || current.origin == Origin::Reply)
        return "ReadActualValues took a reply to a written byte for a value";
    return nullptr;
}

// Checked after every operation: lost exactly when the bridge said so or the polls have failed
// for a second in a row.
inline const char* lossTold(const Traffic& traffic, const SupplyLink& link) {
    std::size_t firstFailed = traffic.polls.size();
    while (firstFailed > 0 && !traffic.polls[firstFailed - 1].status) --firstFailed;
    const bool pollsSilent =
        firstFailed < traffic.polls.size() &&
        traffic.polls.back().end - traffic.polls[firstFailed].start >= protocol::kLostAfter;
    switch (link.loss()) {
        case SupplyLoss::None:
            if (traffic.goneReported) return "the bridge said its device is gone, the link did not";
            if (pollsSilent) return "the polls failed for a second, the link did not see the loss";
            return nullptr;
        case SupplyLoss::DeviceGone:
            return traffic.goneReported ? nullptr : "lost as gone, but the bridge never said so";
        case SupplyLoss::StatusSilent:
            return pollsSilent ? nullptr : "lost before the polls had failed for a second";
    }
    return nullptr;
}

inline const char* closedOnce(const Traffic& traffic) {
    return traffic.closes == 1 ? nullptr : "the link was not closed exactly once";
}

}  // namespace contract

}  // namespace zdroj::test
