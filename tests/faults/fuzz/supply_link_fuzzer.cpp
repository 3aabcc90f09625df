// libFuzzer plays the supply: every answer of the bridge (whether a call works, how long it
// takes, which byte arrives, the modem lines) and the order of the link's operations come from
// the fuzz input. Whatever the supply does, each operation returns within its bound on the
// virtual clock and answers only with bytes that arrived.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/faulty_bridge.h"

using zdroj::SupplyLink;
using zdroj::test::milliseconds;
using zdroj::test::VirtualClock;
namespace bound = zdroj::test::bound;

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

struct Record {
    VirtualClock clock;
    std::vector<std::optional<std::uint8_t>> reads;
    std::optional<std::uint16_t> lastStatus;
    std::vector<std::uint8_t> written;
    int calls = 0;
    int closes = 0;
};

class FuzzedSupply : public zdroj::Bridge {
  public:
    FuzzedSupply(FuzzedDataProvider& input, Record& record) : input_(input), record_(record) {}

    bool openByDescription(const std::string&) override {
        ++record_.calls;
        // Running out of input opens, so that short inputs reach the exchanges.
        return input_.ConsumeIntegral<std::uint8_t>() != 0xFF;
    }
    bool setBaudRate(int) override {
        ++record_.calls;
        return input_.ConsumeBool();
    }
    bool setTimeouts(milliseconds read, milliseconds write) override {
        ++record_.calls;
        readTimeout_ = read;
        writeTimeout_ = write;
        return input_.ConsumeBool();
    }
    bool writeByte(std::uint8_t byte) override {
        ++record_.calls;
        record_.written.push_back(byte);
        waitUpTo(writeTimeout_);
        return input_.ConsumeBool();
    }
    std::optional<std::uint8_t> readByte() override {
        ++record_.calls;
        std::optional<std::uint8_t> byte;
        if (input_.ConsumeIntegral<std::uint8_t>() < 0x40) {
            record_.clock.advance(readTimeout_);
        } else {
            waitUpTo(readTimeout_);
            byte = input_.ConsumeIntegral<std::uint8_t>();
        }
        record_.reads.push_back(byte);
        return byte;
    }
    std::optional<std::uint16_t> modemStatus() override {
        ++record_.calls;
        waitUpTo(writeTimeout_);
        std::optional<std::uint16_t> status;
        if (input_.ConsumeIntegral<std::uint8_t>() >= 0x20)
            status = input_.ConsumeIntegral<std::uint16_t>();
        record_.lastStatus = status;
        return status;
    }
    void close() override {
        ++record_.calls;
        ++record_.closes;
    }

  private:
    void waitUpTo(milliseconds limit) {
        record_.clock.advance(milliseconds(input_.ConsumeIntegralInRange<long>(0, limit.count())));
    }

    FuzzedDataProvider& input_;
    Record& record_;
    // What a bridge waits until it is told otherwise.
    milliseconds readTimeout_{5000};
    milliseconds writeTimeout_{5000};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Record record;
    {
        SupplyLink link(std::make_unique<FuzzedSupply>(input, record),
                        [&record](milliseconds duration) { record.clock.advance(duration); });
        try {
            link.OpenSupply();
        } catch (const zdroj::SupplyError& failure) {
            require(std::strcmp(failure.what(), SupplyLink::kNotConnected) == 0,
                    "open failure message");
            require(record.calls == 1, "a failed open went on talking to the bridge");
            return 0;
        }
        require(record.clock.now <= bound::kOpen, "OpenSupply overran its bound");

        for (int operation = 0; operation < 1000 && input.remaining_bytes() > 0; ++operation) {
            const milliseconds start = record.clock.now;
            const std::size_t readsBefore = record.reads.size();
            switch (input.ConsumeIntegralInRange(0, 2)) {
                case 0: {
                    const auto voltage = input.ConsumeIntegral<std::uint8_t>();
                    const auto current = input.ConsumeIntegral<std::uint8_t>();
                    const bool accepted = link.SendSetting(voltage, current);
                    require(record.clock.now - start <= bound::kSetting, "SendSetting overran");
                    require(record.reads.size() == readsBefore + 2, "SendSetting read not twice");
                    const std::size_t n = record.written.size();
                    require(n >= 2 && record.written[n - 2] == voltage &&
                                record.written[n - 1] == current,
                            "SendSetting did not write both codes");
                    require(accepted == (record.reads[readsBefore] == voltage &&
                                         record.reads[readsBefore + 1] == current),
                            "SendSetting's result disagrees with the echoes");
                    break;
                }
                case 1: {
                    const std::optional<std::uint16_t> status = link.ReadLineStatus();
                    require(record.clock.now - start <= bound::kStatus, "ReadLineStatus overran");
                    require(status == record.lastStatus, "ReadLineStatus changed the status");
                    break;
                }
                case 2: {
                    const auto values = link.ReadActualValues();
                    require(record.clock.now - start <= bound::kValues, "ReadActualValues overran");
                    require(record.reads.size() == readsBefore + 2,
                            "ReadActualValues read not twice");
                    const auto voltage = record.reads[readsBefore];
                    const auto current = record.reads[readsBefore + 1];
                    require(values.has_value() == (voltage && current),
                            "ReadActualValues made up or dropped a value");
                    require(!values || (values->voltageCode == *voltage &&
                                        values->currentCode == *current),
                            "ReadActualValues changed the bytes that came");
                    break;
                }
            }
        }
    }
    require(record.closes == 1, "the link was not closed exactly once");
    return 0;
}
