// link_watch_bench [ROUNDS]: the model on the real FTDI bridge (libftdi1, libusb) and the
// emulated FT232R (tests/support/emulated_usb), its exchanges on the link's own thread, as the
// programs run it. Run by bench/link_watch_measure.sh, which puts umockdev's preload in place.
// Each of ROUNDS (default 3) rounds measures:
//   - a flood of 60 settings from one source: the gaps between two reads of the modem lines
//     (polls and the reads inside the settings' waits), from the first setting's start to the
//     last one's end;
//   - during that flood, CTS raised and lowered at random moments (every 500-900 ms): the time
//     from raising it to the model's fuseChanged(true);
//   - a replug: the cable pulled, put back 2-3 s later at a random moment; the time from the
//     plug to returned(), and to the confirmation of a setting asked for on the return.
// Prints each round's figures and the whole run's: minimum / median / maximum.
#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/timed_bridge.h"
#include "link/ftdi_bridge.h"
#include "link/supply_link.h"
#include "model/supply_model.h"
#include "tests/support/emulated_usb.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zdroj::Codes;
using zdroj::SettingResult;
using zdroj::SupplyModel;
using zdroj::bench::TimedBridge;
using zdroj::test::EmulatedUsb;
using zdroj::test::UsbDevice;

namespace {

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    void add(const Figures& other) {
        values.insert(values.end(), other.values.begin(), other.values.end());
    }
    void print(const char* what) {
        if (values.empty()) {
            std::printf("  %-40s none\n", what);
            return;
        }
        std::sort(values.begin(), values.end());
        std::printf("  %-40s %7.1f / %7.1f / %7.1f  (%zu)\n", what, values.front(),
                    values[values.size() / 2], values.back(), values.size());
    }
};

constexpr int kFlood = 60;
const char kSource = 'B';

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::mt19937 random(std::random_device{}());

    EmulatedUsb usb;
    UsbDevice* supply = &usb.plug();
    auto timed = std::make_unique<TimedBridge>();
    TimedBridge& bridge = *timed;
    SupplyModel model(std::make_unique<zdroj::SupplyLink>(std::move(timed)));
    model.rideOutLoss(true);
    model.open();
    model.start();

    std::mutex tripsMutex;  // guards raisedAt
    std::vector<Clock::time_point> raisedAt;
    std::vector<Clock::time_point> toldAt;
    QObject::connect(&model, &SupplyModel::fuseChanged, [&](bool tripped) {
        if (tripped) toldAt.push_back(Clock::now());
    });
    std::optional<Clock::time_point> returnedAt, confirmedAt;
    QObject::connect(&model, &SupplyModel::returned, [&] {
        returnedAt = Clock::now();
        model.requestSetting(&kSource, {50, 50}, [&](SettingResult result) {
            if (result == SettingResult::Confirmed) confirmedAt = Clock::now();
        });
    });

    Figures allGaps, allTrips, allReturns, allConfirms;
    for (int round = 1; round <= rounds; ++round) {
        // The flood, with CTS steered from a thread of its own meanwhile.
        raisedAt.clear();
        toldAt.clear();
        int done = 0;
        const Clock::time_point floodStart = Clock::now();
        for (int i = 0; i < kFlood; ++i)
            model.requestSetting(&kSource, {std::uint8_t(i), 100}, [&](SettingResult) { ++done; });
        std::atomic<bool> flooding = true;
        std::thread steering([&, seed = random()] {
            std::mt19937 own(seed);
            bool tripped = false;
            while (flooding) {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution(500, 900)(own)));
                if (!flooding) break;
                tripped = !tripped;
                supply->chip().setFuseTripped(tripped);
                if (tripped) {
                    const std::lock_guard lock(tripsMutex);
                    raisedAt.push_back(Clock::now());
                }
            }
            supply->chip().setFuseTripped(false);
        });
        if (!QTest::qWaitFor([&] { return done == kFlood; }, 60000)) {
            std::fprintf(stderr, "link_watch_bench: the flood did not end\n");
            return 1;
        }
        const Clock::time_point floodEnd = Clock::now();
        flooding = false;
        steering.join();
        QTest::qWait(300);  // the last trip told

        Figures gaps, trips;
        std::vector<Clock::time_point> reads = bridge.lineReadsSince(floodStart);
        std::erase_if(reads, [&](Clock::time_point at) { return at > floodEnd; });
        for (std::size_t i = 1; i < reads.size(); ++i) gaps.add(ms(reads[i] - reads[i - 1]));
        {
            const std::lock_guard lock(tripsMutex);
            for (Clock::time_point raised : raisedAt) {
                const auto told = std::find_if(toldAt.begin(), toldAt.end(),
                                               [&](Clock::time_point at) { return at >= raised; });
                if (told != toldAt.end()) trips.add(ms(*told - raised));
            }
        }

        // The replug.
        QTest::qWait(300);
        usb.unplug(*supply);
        if (!QTest::qWaitFor([&] { return model.supplyLost(); }, 5000)) {
            std::fprintf(stderr, "link_watch_bench: the unplug was not seen\n");
            return 1;
        }
        QTest::qWait(std::uniform_int_distribution(2000, 3000)(random));
        returnedAt.reset();
        confirmedAt.reset();
        supply = &usb.plugAgain(*supply);
        const Clock::time_point pluggedAt = Clock::now();
        if (!QTest::qWaitFor([&] { return confirmedAt.has_value(); }, 10000)) {
            std::fprintf(stderr, "link_watch_bench: no setting confirmed after the plug\n");
            return 1;
        }
        Figures returns, confirms;
        returns.add(ms(*returnedAt - pluggedAt));
        confirms.add(ms(*confirmedAt - pluggedAt));

        std::printf("round %d [ms]: minimum / median / maximum (count)\n", round);
        allGaps.add(gaps);
        allTrips.add(trips);
        allReturns.add(returns);
        allConfirms.add(confirms);
        gaps.print("gaps between line reads, 60-setting flood");
        trips.print("CTS raised to fuseChanged(true)");
        returns.print("plug to returned()");
        confirms.print("plug to the first setting confirmed");
    }
    std::printf("all %d rounds [ms]: minimum / median / maximum (count)\n", rounds);
    allGaps.print("gaps between line reads, 60-setting flood");
    allTrips.print("CTS raised to fuseChanged(true)");
    allReturns.print("plug to returned()");
    allConfirms.print("plug to the first setting confirmed");
    model.close();
    return 0;
}
