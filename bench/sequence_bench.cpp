// sequence_bench [STEPS] [DWELL_MS] [IDLE_S]: a list of STEPS (default 1000) steps of DWELL_MS
// (default 250) on the real FTDI bridge (libftdi1, libusb) and the emulated FT232R
// (tests/support/emulated_usb), the model's exchanges on the link's own thread and its event loop
// run as the programs run it. Run by bench/sequence_measure.sh, which puts umockdev's preload in
// place. It measures:
//   - each step's lateness: from its planned time to its first byte at the chip, and as the model
//     tells it (sequenceStepStarted);
//   - the drift of the last step: its first byte against its plan;
//   - the gaps between reads of the modem lines meanwhile (polls and the reads inside settings);
//   - the process's CPU time per second: IDLE_S (default 20) seconds only polled, then the list.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bench/timed_bridge.h"
#include "link/ftdi_bridge.h"
#include "link/supply_link.h"
#include "model/supply_model.h"
#include "tests/support/emulated_usb.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zdroj::SequenceList;
using zdroj::SequenceOutcome;
using zdroj::SupplyModel;
using zdroj::bench::TimedBridge;
using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiChip;

namespace {

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

void print(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("  %-44s none\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("  %-44s %8.3f / %8.3f / %8.3f  (%zu)\n", what, values.front(),
                values[values.size() / 2], values.back(), values.size());
}

const char kSource = 'B';

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const std::chrono::milliseconds dwell{argc > 2 ? std::max(250, std::atoi(argv[2])) : 250};
    const std::chrono::seconds idle{argc > 3 ? std::max(1, std::atoi(argv[3])) : 20};

    EmulatedUsb usb;
    zdroj::test::UsbDevice& supply = usb.plug();
    auto timed = std::make_unique<TimedBridge>();
    TimedBridge& bridge = *timed;
    SupplyModel model(std::make_unique<zdroj::SupplyLink>(std::move(timed)));
    model.open();
    model.start();

    const double idleCpu = cpuSeconds();
    runFor(idle);
    const double idleRate = (cpuSeconds() - idleCpu) / double(idle.count());

    std::vector<double> toldLateMs;
    QObject::connect(&model, &SupplyModel::sequenceStepStarted,
                     [&](std::size_t, long long, qint64, qint64 late) {
                         toldLateMs.push_back(double(late) / 1000.0);
                     });
    std::optional<SequenceOutcome> outcome;
    QEventLoop ended;
    QObject::connect(&model, &SupplyModel::sequenceEnded, [&](SequenceOutcome o) {
        outcome = o;
        ended.quit();
    });
    SequenceList list;
    // Steps that differ, so that every one is a change the supply has to make.
    for (int k = 0; k < steps; ++k)
        list.steps.push_back({{std::uint8_t(k % 240), std::uint8_t(k % 200)}, dwell});
    supply.chip().takeWrittenWithTimes();
    const Clock::time_point started = Clock::now();
    const double runCpu = cpuSeconds();
    if (model.startSequence(&kSource, list, QStringLiteral("bench")) != zdroj::Refusal::None) {
        std::fprintf(stderr, "the list was refused\n");
        return 1;
    }
    QTimer::singleShot(dwell * steps + 10s, &ended, &QEventLoop::quit);
    ended.exec();
    const Clock::time_point finished = Clock::now();
    const double runRate = (cpuSeconds() - runCpu) / ms(finished - started) * 1000.0;
    model.close();
    if (outcome != SequenceOutcome::Completed) {
        std::fprintf(stderr, "the list did not complete\n");
        return 1;
    }

    const std::vector<FtdiChip::Written> written = supply.chip().takeWrittenWithTimes();
    if (written.size() != std::size_t(2 * steps + 2)) {
        std::fprintf(stderr, "%zu bytes on the wire, not %d\n", written.size(), 2 * steps + 2);
        return 1;
    }
    std::vector<double> wireLateMs;
    for (int k = 0; k < steps; ++k)
        wireLateMs.push_back(ms(written[std::size_t(2 * k)].at - (started + k * dwell)));
    std::vector<double> gapsMs;
    const std::vector<Clock::time_point> reads = bridge.lineReadsSince(started);
    for (std::size_t i = 1; i < reads.size(); ++i)
        if (reads[i] <= finished) gapsMs.push_back(ms(reads[i] - reads[i - 1]));

    std::printf("%d steps of %lld ms [ms]: minimum / median / maximum (count)\n", steps,
                static_cast<long long>(dwell.count()));
    print("lateness, first byte at the chip", wireLateMs);
    print("lateness, as the model tells it", toldLateMs);
    std::printf("  %-44s %8.3f\n", "the last step's first byte against its plan",
                wireLateMs.back());
    print("gaps between reads of the modem lines", gapsMs);
    std::printf("  %-44s %zu\n", "gaps over 105 ms",
                std::size_t(std::count_if(gapsMs.begin(), gapsMs.end(),
                                          [](double gap) { return gap > 105.0; })));
    std::printf("  %-44s %8.4f idle, %8.4f running\n", "CPU seconds per second", idleRate, runRate);
    return 0;
}
