// libFuzzer plays the supply: every answer of the bridge (whether a call works, how long it
// takes, which byte arrives and when, the modem lines, whether the device is gone) and the order
// of the link's operations come from the fuzz input. Whatever the supply does, every operation
// keeps the link's contract (tests/support/link_contract.h) on the virtual clock.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "tests/support/link_contract.h"

using zdroj::SupplyLink;
using zdroj::test::Mark;
using zdroj::test::mark;
using zdroj::test::milliseconds;
using zdroj::test::Read;
using zdroj::test::Traffic;
namespace contract = zdroj::test::contract;

namespace {

void require(const char* broken) {
    if (!broken) return;
    std::fprintf(stderr, "broken: %s\n", broken);
    std::abort();
}

struct Record : Traffic {
    milliseconds now{0};
};

class FuzzedSupply : public zdroj::Bridge {
  public:
    FuzzedSupply(FuzzedDataProvider& input, Record& record) : input_(input), record_(record) {}

    bool openByDescription(const std::string&, const std::optional<std::string>&) override {
        ++record_.calls;
        // Running out of input opens, so that short inputs reach the exchanges.
        return input_.ConsumeIntegral<std::uint8_t>() != 0xFF;
    }
    bool setBaudRate(int) override {
        ++record_.calls;
        return works();
    }
    bool setTimeouts(milliseconds read, milliseconds write) override {
        ++record_.calls;
        readTimeout_ = read;
        writeTimeout_ = write;
        return works();
    }
    bool writeByte(std::uint8_t byte) override {
        // Bytes that come between the drop and this write are indistinguishable from answers;
        // the contract is about what came before the drop.
        ++record_.calls;
        record_.written.push_back(byte);
        strayBytesArrive();
        waitUpTo(writeTimeout_);
        return works();
    }
    std::optional<std::uint8_t> readByte() override {
        call();
        Read read;
        if (!received_.empty()) {
            waitUpTo(readTimeout_);
            read = received_.front();
            received_.pop_front();
        } else if (input_.ConsumeIntegral<std::uint8_t>() < 0x40) {
            record_.now += readTimeout_;
            maybeGone();
        } else {
            waitUpTo(readTimeout_);
            read = {input_.ConsumeIntegral<std::uint8_t>(), record_.written.size()};
        }
        record_.reads.push_back(read);
        return read.byte;
    }
    std::optional<std::uint16_t> modemStatus() override {
        call();
        zdroj::test::Poll poll{std::nullopt, record_.now, record_.now};
        waitUpTo(writeTimeout_);
        if (input_.ConsumeIntegral<std::uint8_t>() >= 0x20)
            poll.status = input_.ConsumeIntegral<std::uint16_t>();
        else
            maybeGone();
        poll.end = record_.now;
        record_.polls.push_back(poll);
        return poll.status;
    }
    bool discardReceived() override {
        call();
        waitUpTo(writeTimeout_);
        const bool discarded = works();
        if (discarded) received_.clear();
        record_.discards.push_back(discarded);
        return discarded;
    }
    bool deviceGone() const override {
        if (gone_) record_.goneReported = true;
        return gone_;
    }
    void close() override {
        ++record_.calls;
        ++record_.closes;
    }

  private:
    // Before any call, the supply may have sent bytes that wait in the bridge to be read.
    void call() {
        ++record_.calls;
        strayBytesArrive();
    }
    void strayBytesArrive() {
        while (input_.remaining_bytes() > 0 && input_.ConsumeIntegral<std::uint8_t>() >= 0xF0)
            received_.push_back({input_.ConsumeIntegral<std::uint8_t>(), record_.written.size()});
    }
    bool works() {
        const bool worked = input_.ConsumeBool();
        if (!worked) maybeGone();
        return worked;
    }
    // A failed call may be the one that finds the device gone.
    void maybeGone() {
        if (!gone_ && input_.ConsumeIntegral<std::uint8_t>() == 0x00) gone_ = true;
    }
    void waitUpTo(milliseconds limit) {
        record_.now += milliseconds(input_.ConsumeIntegralInRange<long>(0, limit.count()));
    }

    FuzzedDataProvider& input_;
    Record& record_;
    std::deque<Read> received_;
    bool gone_ = false;
    // What a bridge waits until it is told otherwise.
    milliseconds readTimeout_{5000};
    milliseconds writeTimeout_{5000};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Record record;
    {
        SupplyLink link(
            std::make_unique<FuzzedSupply>(input, record),
            [&record](milliseconds duration) { record.now += duration; },
            [&record] { return std::chrono::steady_clock::time_point(record.now); });
        try {
            link.OpenSupply();
        } catch (const zdroj::SupplyError& failure) {
            require(contract::openFailed(failure, record));
            return 0;
        }
        require(contract::opened(record, record.now));
        require(contract::lossTold(record, link));

        for (int operation = 0; operation < 1000 && input.remaining_bytes() > 0; ++operation) {
            const int kind = input.ConsumeIntegralInRange(0, 3);
            if (kind == 3) {  // time passes between the operations
                record.now += milliseconds(input.ConsumeIntegralInRange<long>(0, 1000));
                continue;
            }
            const Mark before = mark(record, record.now, link);
            switch (kind) {
                case 0: {
                    const auto voltage = input.ConsumeIntegral<std::uint8_t>();
                    const auto current = input.ConsumeIntegral<std::uint8_t>();
                    const bool accepted = link.SendSetting(voltage, current);
                    require(contract::setting(record, before, record.now, voltage, current,
                                              accepted, link));
                    break;
                }
                case 1:
                    require(
                        contract::lineStatus(record, before, record.now, link.ReadLineStatus()));
                    break;
                case 2:
                    require(contract::actualValues(record, before, record.now,
                                                   link.ReadActualValues(), link));
                    break;
            }
            require(contract::lossTold(record, link));
        }
    }
    require(contract::closedOnce(record));
    return 0;
}
