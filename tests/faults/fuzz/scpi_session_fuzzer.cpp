// libFuzzer plays a SCPI client and the supply behind it: the bytes a client sends and how they
// are split come from the fuzz input, and so do the supply's programmed and reported values, its
// fuse, serial number and the results of its setting exchanges. Whatever arrives, every answer
// is whole lines, the line buffer stays within its limit, only settable codes reach the supply,
// a line never waits for a list that does not run, and a second session that gets all the bytes
// at once answers and sets exactly the same. A list it starts runs until an ABOR or *RST.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scpi/session.h"

using zdroj::Codes;
using zdroj::scpi::Session;
using zdroj::scpi::SettingResult;

namespace {

void require(bool kept, const char* broken) {
    if (kept) return;
    std::fprintf(stderr, "broken: %s\n", broken);
    std::abort();
}

// A query's answer is at most a few times as long as the query, so one line's answers are
// bounded by the line limit.
constexpr std::size_t kAnswerLineLimit = 16 * Session::kLineLimit;
// What the input may expand to through repeated chunks, to reach lines past the limit.
constexpr std::size_t kSentLimit = 256 * 1024;

class FuzzedSupply : public zdroj::scpi::Instrument {
  public:
    std::optional<Codes> setting;
    std::optional<Codes> actual;
    bool tripped = false;
    std::string serial;
    std::vector<SettingResult> results;  // of the exchanges, in turn
    std::vector<int> applied;

    std::optional<Codes> programmed() const override { return setting; }
    std::optional<Codes> reported() const override { return actual; }
    bool fuseTripped() const override { return tripped; }
    bool supplyLost() const override { return false; }
    std::string serialNumber() const override { return serial; }
    bool running = false;  // a list
    bool endUntold = false;
    bool listRunning() const override { return running; }
    std::size_t listStep() const override { return running ? 1 : 0; }
    // A few starts recorded, one of them early, for the record's queries to read.
    zdroj::scpi::ListHistory history = [] {
        zdroj::scpi::ListHistory some;
        some.noteStep(0, 0, 1767420000000, -5);
        some.noteStep(1, 0, 1767420000250, 120);
        some.noteEnded(zdroj::scpi::ListState::Completed);
        return some;
    }();
    const zdroj::scpi::ListHistory& listHistory() const override { return history; }
    SettingResult make(Codes codes) {
        require(codes.voltageCode <= 240 && codes.currentCode <= 200,
                "a code past the supply's range was sent");
        const SettingResult result = results.empty() ? SettingResult::Confirmed
                                                     : results[applied.size() / 2 % results.size()];
        applied.push_back(codes.voltageCode);
        applied.push_back(codes.currentCode);
        if (result == SettingResult::Confirmed) setting = codes;
        return result;
    }
};

// The lock (always the client's own), the watchdog, and the list engine of one supply.
class FuzzedAccess : public zdroj::scpi::Access {
  public:
    explicit FuzzedAccess(FuzzedSupply& supply) : supply_(supply) {}
    bool requestLock() override { return true; }
    void releaseLock() override {}
    std::optional<std::string> lockOwner() const override { return std::nullopt; }
    bool lockedByOther() const override { return false; }
    bool watchdogArmed() const override { return false; }
    void setWatchdogArmed(bool) override {}
    int watchdogDelaySeconds() const override { return 10; }
    void setWatchdogDelaySeconds(int) override {}
    bool watchdogTripped() const override { return false; }
    void clearWatchdog() override {}
    zdroj::scpi::ListRefusal startList(const zdroj::scpi::ListRun& run) override {
        require(!run.steps.empty() && run.steps.size() <= zdroj::scpi::kMostListSteps,
                "a list of no steps or too many started");
        for (const auto& step : run.steps)
            require(step.codes.voltageCode <= 240 && step.codes.currentCode <= 200 &&
                        step.dwell >= zdroj::scpi::kShortestListDwell &&
                        step.dwell <= zdroj::scpi::kLongestListDwell,
                    "a list step out of range started");
        if (supply_.running) return zdroj::scpi::ListRefusal::ListRunning;
        supply_.running = true;
        return zdroj::scpi::ListRefusal::None;
    }
    bool abortList() override {
        if (!supply_.running) return false;
        supply_.running = false;
        supply_.endUntold = true;
        return true;
    }

  private:
    FuzzedSupply& supply_;
};

// The bytes into `session` and every setting it asks for made, as the service does: the bytes
// after a line that waits for a list looked at for an abort, and the list's end told.
std::string converse(Session& session, FuzzedSupply& supply, const std::string& bytes) {
    std::string answers = session.receive(bytes);
    if (session.waitsForList()) session.abortAhead({});
    for (;;) {
        while (const std::optional<Codes> codes = session.pendingSetting())
            answers += session.settle(supply.make(*codes));
        if (!supply.endUntold) break;
        supply.endUntold = false;
        session.noteList(false);
        answers += session.resumeAfterList();
    }
    require(!session.waitsForList() || supply.running, "a line waits for a list that ended");
    return answers;
}

FuzzedSupply supplyFrom(FuzzedDataProvider& input) {
    FuzzedSupply supply;
    if (input.ConsumeBool())
        supply.setting =
            Codes{input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
    if (input.ConsumeBool())
        supply.actual =
            Codes{input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
    supply.tripped = input.ConsumeBool();
    supply.serial = input.ConsumeRandomLengthString(20);
    for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i)
        supply.results.push_back(input.PickValueInArray(
            {SettingResult::Confirmed, SettingResult::Failed, SettingResult::Lost}));
    return supply;
}

void requireWholeLines(const std::string& answers) {
    if (answers.empty()) return;
    require(answers.back() == '\n', "an answer without its newline");
    std::size_t start = 0;
    for (std::size_t end = answers.find('\n'); end != std::string::npos;
         start = end + 1, end = answers.find('\n', start)) {
        require(end > start, "an empty answer line");
        require(end - start <= kAnswerLineLimit, "an answer line out of proportion to its line");
    }
}

}  // namespace

// AddressSanitizer keeps up to 256 MB of freed blocks by default, which would hide a session's
// own growth under -rss_limit_mb; a small quarantine leaves the limit to measure the session.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FuzzedSupply chunkedSupply = supplyFrom(input);
    FuzzedSupply wholeSupply = chunkedSupply;
    FuzzedAccess chunkedAccess(chunkedSupply);
    Session chunked(chunkedSupply, "0.1.0", &chunkedAccess);
    std::string sent;
    std::string answered;
    while (input.remaining_bytes() > 0 && sent.size() < kSentLimit) {
        const std::string piece = input.ConsumeRandomLengthString(64);
        const int repeats = input.ConsumeBool() ? input.ConsumeIntegralInRange(1, 512) : 1;
        std::string chunk;
        for (int i = 0; i < repeats; ++i) chunk += piece;
        const std::string answers = converse(chunked, chunkedSupply, chunk);
        requireWholeLines(answers);
        require(chunked.bufferedBytes() <= Session::kLineLimit + 1,
                "the line buffer grew past its limit");
        // A poll in between tells what the queries see anyway, so the sessions stay comparable.
        if (input.ConsumeBool()) chunked.noteFuse(chunkedSupply.tripped);
        sent += chunk;
        answered += answers;
    }
    FuzzedAccess wholeAccess(wholeSupply);
    Session whole(wholeSupply, "0.1.0", &wholeAccess);
    require(converse(whole, wholeSupply, sent) == answered,
            "the answers depend on how the bytes were split");
    require(wholeSupply.applied == chunkedSupply.applied,
            "the settings depend on how the bytes were split");
    return 0;
}
