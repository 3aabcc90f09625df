// The link against a bridge with bad luck of every kind, over a few hundred seeded scenarios:
// every call returns within its time-out bound on the virtual clock, and every answer is made of
// the bytes that really arrived.
#include <QtTest>

#include "tests/support/faulty_bridge.h"

using zdroj::SupplyError;
using zdroj::SupplyLink;
using zdroj::test::FaultLog;
using zdroj::test::FaultRates;
using zdroj::test::faultyLink;
using zdroj::test::milliseconds;
namespace bound = zdroj::test::bound;

namespace {

constexpr std::uint32_t kScenarios = 400;
constexpr int kOperationsPerScenario = 40;

// What the scenarios went through, so that a fault model that stopped biting is noticed.
struct Seen {
    int openFailures = 0;
    int settingsAccepted = 0;
    int settingsRefused = 0;
    int valuesRead = 0;
    int valuesMissing = 0;
    int statusesMissing = 0;
    int unplugs = 0;
};

#define EXPECT(condition, what)                                          \
    do {                                                                 \
        if (!(condition))                                                \
            QFAIL(qPrintable(QStringLiteral("seed %1, operation %2: %3") \
                                 .arg(seed)                              \
                                 .arg(operation)                         \
                                 .arg(QString::fromUtf8(what))));        \
    } while (false)

}  // namespace

class LinkFaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void scenarios() {
        Seen seen;
        for (std::uint32_t seed = 1; seed <= kScenarios; ++seed) {
            runScenario(seed, seen);
            if (QTest::currentTestFailed()) return;
        }
        qInfo(
            "open failures %d, settings accepted %d refused %d, values read %d missing %d, "
            "statuses missing %d, unplugs %d",
            seen.openFailures, seen.settingsAccepted, seen.settingsRefused, seen.valuesRead,
            seen.valuesMissing, seen.statusesMissing, seen.unplugs);
        QVERIFY(seen.openFailures > 0);
        QVERIFY(seen.settingsAccepted > 0);
        QVERIFY(seen.settingsRefused > 0);
        QVERIFY(seen.valuesRead > 0);
        QVERIFY(seen.valuesMissing > 0);
        QVERIFY(seen.statusesMissing > 0);
        QVERIFY(seen.unplugs > 0);
    }

    // A bridge that never had its time-outs set waits its own default on a silent read; the bound
    // holds only because the link sets them before it reads.
    void silentSupplyStaysWithinBounds() {
        FaultRates rates = FaultRates::none();
        rates.byteNeverComes = 1000;
        auto log = std::make_shared<FaultLog>();
        auto link = faultyLink(7, log, rates);
        link->OpenSupply();
        QCOMPARE(log->clock.now, SupplyLink::kWait + 2 * SupplyLink::kTimeout);
        const milliseconds before = log->clock.now;
        QVERIFY(!link->SendSetting(0, 0));
        QCOMPARE(log->clock.now - before, 2 * SupplyLink::kWait + 2 * SupplyLink::kTimeout);
        QVERIFY(!link->ReadActualValues());
    }

  private:
    void runScenario(std::uint32_t seed, Seen& seen) {
        int operation = 0;
        auto log = std::make_shared<FaultLog>();
        auto link = faultyLink(seed, log);
        std::mt19937 choose(seed * 7919u + 1u);

        try {
            link->OpenSupply();
        } catch (const SupplyError& failure) {
            ++seen.openFailures;
            EXPECT(QString::fromUtf8(failure.what()) ==
                       QString::fromUtf8("PC není spojené se zdrojem!!!"),
                   "open failure message");
            EXPECT(log->calls == 1 && log->written.empty() && log->reads.empty(),
                   "a failed open went on talking to the bridge");
            link.reset();
            EXPECT(log->closes == 0, "a link that never opened closed the bridge");
            return;
        }
        EXPECT(log->timeoutsAsked, "the time-outs were not set");
        EXPECT(log->clock.now <= bound::kOpen, "OpenSupply overran its bound");

        for (operation = 1; operation <= kOperationsPerScenario; ++operation) {
            const milliseconds start = log->clock.now;
            const std::size_t readsBefore = log->reads.size();
            switch (choose() % 3) {
                case 0: {
                    const auto voltage = static_cast<std::uint8_t>(choose() % 241);
                    const auto current = static_cast<std::uint8_t>(choose() % 201);
                    const bool accepted = link->SendSetting(voltage, current);
                    EXPECT(log->clock.now - start <= bound::kSetting, "SendSetting overran");
                    EXPECT(log->reads.size() == readsBefore + 2, "SendSetting read not twice");
                    const std::size_t n = log->written.size();
                    EXPECT(
                        n >= 2 && log->written[n - 2] == voltage && log->written[n - 1] == current,
                        "SendSetting did not write both codes");
                    const bool echoed = log->reads[readsBefore] == voltage &&
                                        log->reads[readsBefore + 1] == current;
                    EXPECT(accepted == echoed, "SendSetting's result disagrees with the echoes");
                    ++(accepted ? seen.settingsAccepted : seen.settingsRefused);
                    break;
                }
                case 1: {
                    const std::optional<std::uint16_t> status = link->ReadLineStatus();
                    EXPECT(log->clock.now - start <= bound::kStatus, "ReadLineStatus overran");
                    EXPECT(!log->statuses.empty() && status == log->statuses.back(),
                           "ReadLineStatus did not return what the bridge gave");
                    EXPECT(log->reads.size() == readsBefore, "ReadLineStatus read bytes");
                    if (!status) ++seen.statusesMissing;
                    break;
                }
                case 2: {
                    const std::optional<zdroj::ActualValues> values = link->ReadActualValues();
                    EXPECT(log->clock.now - start <= bound::kValues, "ReadActualValues overran");
                    EXPECT(log->reads.size() == readsBefore + 2, "ReadActualValues read not twice");
                    const std::optional<std::uint8_t> voltage = log->reads[readsBefore];
                    const std::optional<std::uint8_t> current = log->reads[readsBefore + 1];
                    if (voltage && current) {
                        EXPECT(values && values->voltageCode == *voltage &&
                                   values->currentCode == *current,
                               "ReadActualValues changed the bytes that came");
                        ++seen.valuesRead;
                    } else {
                        EXPECT(!values, "ReadActualValues made up a missing byte");
                        ++seen.valuesMissing;
                    }
                    break;
                }
            }
        }
        if (log->unplugged) ++seen.unplugs;
        link.reset();
        EXPECT(log->closes == 1, "the link was not closed exactly once");
    }
};

QTEST_GUILESS_MAIN(LinkFaultsTest)
#include "link_faults_test.moc"
