// The link against a bridge with bad luck of every kind, over a few hundred seeded scenarios: every
// operation keeps the link's contract (tests/support/link_contract.h) on the virtual clock.
#include <QtTest>

#include "tests/support/faulty_bridge.h"
#include "tests/support/link_contract.h"
#include "tests/support/seeded_scenarios.h"

using zdroj::SupplyError;
using zdroj::SupplyLink;
using zdroj::SupplyLoss;
using zdroj::test::FaultLog;
using zdroj::test::FaultRates;
using zdroj::test::faultyLink;
using zdroj::test::mark;
using zdroj::test::Mark;
using zdroj::test::milliseconds;
using zdroj::test::ScenarioPlace;
namespace contract = zdroj::test::contract;

namespace {

constexpr std::uint32_t kScenarios = 400;
// A scenario whose link fails to open ends before its first operation, so 400 times 40 is the
// upper limit of operations, not the exact number.
constexpr int kOperationsPerScenario = 40;
// The window polls every 100 ms; the scenarios let that much time pass before each poll.
constexpr milliseconds kPollInterval{100};

// What the scenarios went through, so that a fault model that stopped biting is noticed.
struct Seen {
    int openFailures = 0;
    int settingsAccepted = 0;
    int settingsRefused = 0;
    // Counted on top of the accepted or refused tally, so one watched setting raises two counters.
    int settingsWatchingTheLines = 0;
    int valuesRead = 0;
    int valuesMissing = 0;
    int statusesMissing = 0;
    // Raised at most once per scenario, as are the two loss counters below. An unplugged bridge is
    // tallied apart from a loss the link has noticed, because the first comes from the log and the
    // second from the link.
    int unplugs = 0;
    int lossesGone = 0;
    int lossesSilent = 0;
    int bytesDiscarded = 0;
};

}  // namespace

class LinkFaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void scenarios() {
        Seen seen;
        // The tallies are checked only when the runner returns true; otherwise the test ends here.
        if (!zdroj::test::runSeededScenarios(kScenarios, "operation", [&](ScenarioPlace& scenario) {
                runScenario(scenario, seen);
            }))
            return;
        zdroj::test::expectEverySeen(
            {{"open failures", seen.openFailures},
             {"settings accepted", seen.settingsAccepted},
             {"settings refused", seen.settingsRefused},
             {"settings watching the lines", seen.settingsWatchingTheLines},
             {"values read", seen.valuesRead},
             {"values missing", seen.valuesMissing},
             {"statuses missing", seen.statusesMissing},
             {"unplugs", seen.unplugs},
             {"losses told by the bridge", seen.lossesGone},
             {"losses seen from the polls", seen.lossesSilent},
             {"stray bytes dropped", seen.bytesDiscarded}});
    }

    // A bridge that never had its time-outs set waits its own default on a silent read; the bound
    // holds only because the link sets them before it reads.
    void silentSupplyStaysWithinBounds() {
        // Starts from no faults and raises a single rate, so the times compared below come from
        // silence alone.
        FaultRates rates = FaultRates::none();
        rates.byteNeverComes = 1000;
        auto log = std::make_shared<FaultLog>();
        auto link = faultyLink(7, log, rates);
        link->OpenSupply();
        // Opening gets through although neither of its two reads brings a byte: one wait plus two
        // full time-outs. The comparison is exact, so an extra read or wait would fail it too.
        QCOMPARE(log->clock.now, zdroj::protocol::kWait + 2 * zdroj::protocol::kTimeout);
        const milliseconds before = log->clock.now;
        // Both echoes are missing, so the setting is refused after two waits and two time-outs,
        // measured from the clock as opening left it.
        QVERIFY(!link->SendSetting(0, 0));
        QCOMPARE(log->clock.now - before,
                 2 * zdroj::protocol::kWait + 2 * zdroj::protocol::kTimeout);
        QVERIFY(!link->ReadActualValues());
        // Missing bytes alone do not make a loss: opening, a setting and a values read have all
        // met silence by now, and no line status was polled.
        QVERIFY(!link->supplyLost());
    }

  private:
    // Runs one link from opening to destruction on faults derived from the seed. The log is shared
    // with the bridge, so it can still be read once the link is gone.
    void runScenario(ScenarioPlace& scenario, Seen& seen) {
        const std::uint32_t seed = scenario.seed;
        auto log = std::make_shared<FaultLog>();
        auto link = faultyLink(seed, log);
        // Operations draw from their own generator, so the bridge's draws do not shift them. Plain
        // remainders of mt19937 output give the same sequence for a seed with any standard
        // library; seed 1 starts it from 7920.
        std::mt19937 choose(seed * 7919u + 1u);

        try {
            link->OpenSupply();
        } catch (const SupplyError& failure) {
            ++seen.openFailures;
            EXPECT_KEPT(contract::openFailed(failure, *log));
            link.reset();
            // Checked after the reset, so that a close made by the link's destructor would be
            // counted as well.
            EXPECT_KEPT(log->closes == 0 ? nullptr : "a link that never opened closed the bridge");
            return;
        }
        EXPECT_KEPT(log->timeoutsAsked ? nullptr : "the time-outs were not set");
        EXPECT_KEPT(contract::opened(*log, log->clock.now));
        EXPECT_KEPT(contract::lossTold(*log, *link));

        for (scenario.step = 1; scenario.step <= kOperationsPerScenario; ++scenario.step) {
            const int kind = static_cast<int>(choose() % 4);
            // The time passes before the mark is taken, so it is not charged to the poll.
            if (kind == 1) log->clock.advance(kPollInterval);
            const Mark before = mark(*log, log->clock.now, *link);
            switch (kind) {
                case 0: {
                    // Remainders by 241 and 201 give codes 0 to 240 and 0 to 200. Drawing them in
                    // separate statements fixes their order, which function arguments would leave
                    // unspecified.
                    const auto voltage = static_cast<std::uint8_t>(choose() % 241);
                    const auto current = static_cast<std::uint8_t>(choose() % 201);
                    const bool accepted = link->SendSetting(voltage, current);
                    EXPECT_KEPT(contract::setting(*log, before, log->clock.now, voltage, current,
                                                  accepted, *link));
                    ++(accepted ? seen.settingsAccepted : seen.settingsRefused);
                    break;
                }
                case 1: {
                    const std::optional<std::uint16_t> status = link->ReadLineStatus();
                    EXPECT_KEPT(contract::lineStatus(*log, before, log->clock.now, status));
                    if (!status) ++seen.statusesMissing;
                    break;
                }
                case 3: {
                    // As the model sends it while it polls: the lines read inside the waits.
                    const auto voltage = static_cast<std::uint8_t>(choose() % 241);
                    const auto current = static_cast<std::uint8_t>(choose() % 201);
                    // Collects each status the link hands on during the setting, missing ones
                    // included, for the contract to compare with the log.
                    std::vector<std::optional<std::uint16_t>> handedOn;
                    const zdroj::LineWatch watch{
                        kPollInterval,
                        [&](std::optional<std::uint16_t> status) { handedOn.push_back(status); }};
                    const bool accepted = link->SendSetting(voltage, current, watch);
                    EXPECT_KEPT(contract::watchedSetting(*log, before, log->clock.now, voltage,
                                                         current, accepted, *link, handedOn));
                    ++(accepted ? seen.settingsAccepted : seen.settingsRefused);
                    ++seen.settingsWatchingTheLines;
                    break;
                }
                case 2: {
                    const std::optional<zdroj::Codes> values = link->ReadActualValues();
                    EXPECT_KEPT(
                        contract::actualValues(*log, before, log->clock.now, values, *link));
                    // Reads on a link already lost are left out, so they cannot inflate the
                    // missing count. The mark from before the read decides, so a read during which
                    // the loss is found still counts.
                    if (!before.lost) ++(values ? seen.valuesRead : seen.valuesMissing);
                    break;
                }
            }
            EXPECT_KEPT(contract::lossTold(*log, *link));
        }
        if (log->unplugged) ++seen.unplugs;
        seen.bytesDiscarded += log->bytesDiscarded;
        // The link's loss has to be read before the reset below destroys it.
        if (link->loss() == SupplyLoss::DeviceGone) ++seen.lossesGone;
        if (link->loss() == SupplyLoss::StatusSilent) ++seen.lossesSilent;
        link.reset();
        // Only after destruction is the number of closes final.
        EXPECT_KEPT(contract::closedOnce(*log));
    }
};

QTEST_GUILESS_MAIN(LinkFaultsTest)
#include "link_faults_test.moc"
