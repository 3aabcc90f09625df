// The simulated supply through the real link: echoes, the fuse over its load (10 ohms unless
// told), reports.
#include <QtTest>

#include "link/simulated_supply.h"
#include "link/supply_link.h"

using namespace std::chrono_literals;
using zdroj::SimulatedSupply;
using zdroj::SupplyLink;

namespace {

// A supply on a hand-moved clock, reached through a link whose waits cost nothing.
struct Bench {
    // Starts at the clock's epoch and moves only when a test adds to it. The supply reads it
    // through a lambda, so a change here is seen by its next look at the time.
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> emptyReadWaits;
    SimulatedSupply* supply = nullptr;
    // Owns the supply that the raw pointer above refers to. Declared last so that it is destroyed
    // first, while the clock and the wait list that the supply's callbacks use still exist.
    std::unique_ptr<SupplyLink> link;

    explicit Bench(double loadOhms = SimulatedSupply::kDefaultLoadOhms) {
        // Both callbacks hold the address of this Bench, so a Bench must stay where it was built.
        // The second one records the wait of a read that found no byte instead of sleeping.
        auto owned = std::make_unique<SimulatedSupply>(
            [this] { return now; },
            [this](std::chrono::milliseconds wait) { emptyReadWaits.push_back(wait); },
            std::nullopt, loadOhms);
        supply = owned.get();
        // The link's sleep does nothing and leaves the clock alone, so a whole setting exchange
        // happens at one instant of bench time.
        link = std::make_unique<SupplyLink>(std::move(owned), [](std::chrono::milliseconds) {});
        link->OpenSupply();
    }
    // Each call is a new read over the link. A failed read throws here instead of passing for a
    // status with no bits set.
    std::uint16_t status() { return link->ReadLineStatus().value(); }
    bool tripped() { return zdroj::protocol::fuseTripped(status()); }
    bool valuesWaiting() { return zdroj::protocol::valuesWaiting(status()); }
};

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. Every test builds its own supply, so none depends on another's settings or
// clock.
class SimulatedSupplyTest : public QObject {
    Q_OBJECT

  private slots:
    void opensOnlyByItsDescription() {
        SimulatedSupply supply;
        QVERIFY(!supply.openByDescription("Something Else", std::nullopt));
        QVERIFY(supply.openByDescription("Power Supply", std::nullopt));
        // A missing status becomes 0xFFFF and fails the check, so this passes only when the open
        // bridge really answers 0.
        QVERIFY(!supply.modemStatus().value_or(0xFFFF));
        supply.close();
        QVERIFY(!supply.modemStatus());  // a closed bridge answers nothing
    }

    // It has a serial string only when given one, and opens for a serial only when it is that.
    void opensOnlyWithItsSerial_data() {
        QTest::addColumn<QString>("serial");  // "-": none, for the supply and for the open
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("opens");
        QTest::newRow("none, none asked") << "-"
                                          << "-" << true;
        QTest::newRow("none, one asked") << "-"
                                         << "SIM1" << false;
        QTest::newRow("its own asked") << "SIM1"
                                       << "SIM1" << true;
        QTest::newRow("another asked") << "SIM1"
                                       << "SIM2" << false;
        QTest::newRow("an empty one asked") << "SIM1"
                                            << "" << false;
        QTest::newRow("its own, none asked") << "SIM1"
                                             << "-" << true;
    }
    void opensOnlyWithItsSerial() {
        QFETCH(QString, serial);
        QFETCH(QString, asked);
        QFETCH(bool, opens);
        const auto optional = [](const QString& text) {
            return text == "-" ? std::nullopt : std::optional(text.toStdString());
        };
        SimulatedSupply supply(std::chrono::steady_clock::now, {}, optional(serial));
        QCOMPARE(supply.openByDescription("Power Supply", optional(asked)), opens);
        // A refused open must also leave the bridge closed, which shows as no modem status.
        QCOMPARE(supply.modemStatus().has_value(), opens);
    }

    // A survey (zdroj-ctl --demo list) finds it as the one FTDI device it stands for, with its
    // serial string, usable unless it is open; it opens nothing itself.
    void surveyFindsItself_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("access");
        // The access goes through the table as an int, so the enum needs no metatype declaration.
        QTest::newRow("free") << "Power Supply" << false << int(zdroj::DeviceAccess::Available);
        QTest::newRow("open") << "Power Supply" << true << int(zdroj::DeviceAccess::InUse);
        QTest::newRow("another description")
            << "Something Else" << false << int(zdroj::DeviceAccess::NotTried);
    }
    void surveyFindsItself() {
        QFETCH(QString, description);
        QFETCH(bool, open);
        QFETCH(int, access);
        SimulatedSupply supply(std::chrono::steady_clock::now, {}, "SIM1");
        if (open) QVERIFY(supply.openByDescription("Power Supply", std::nullopt));
        const std::vector<zdroj::FoundDevice> found = supply.survey(description.toStdString());
        // QCOMPARE leaves the test when it fails, so found[0] is never reached on an empty list.
        QCOMPARE(found.size(), std::size_t{1});
        QCOMPARE(found[0].vendorId, std::uint16_t{0x0403});
        QCOMPARE(found[0].productId, std::uint16_t{0x6001});
        QCOMPARE(found[0].product, std::optional<std::string>("Power Supply"));
        QCOMPARE(found[0].serial, std::optional<std::string>("SIM1"));
        QCOMPARE(int(found[0].access), access);
        QCOMPARE(supply.modemStatus().has_value(), open);
    }

    void startupIsAnsweredAndLeavesNothingBehind() {
        Bench bench;
        // Must come before the read of actual values below, which finds nothing and would itself
        // add waits to this list.
        QVERIFY(bench.emptyReadWaits.empty());  // both start-up reads got their answer
        QCOMPARE(bench.status(), std::uint16_t(0));
        QVERIFY(!bench.link->ReadActualValues());
    }

    // Voltage codes are tenths of a volt and current codes hundredths of an ampere. Code 120 is 12
    // V, which over 10 ohms draws 1.2 A: a fuse at 150 (1.50 A) holds, one at 100 (1.00 A) trips
    // and the output falls to 0.
    void setting_data() {
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("trips");
        QTest::addColumn<int>("outputVoltage");
        QTest::addColumn<double>("loadOhms");

        QTest::newRow("nothing set") << 0 << 0 << false << 0 << 10.0;
        QTest::newRow("12 V at 1.50 A holds") << 120 << 150 << false << 120 << 10.0;
        QTest::newRow("12 V at 1.00 A trips") << 120 << 100 << true << 0 << 10.0;
        QTest::newRow("exactly at the limit holds") << 100 << 100 << false << 100 << 10.0;
        QTest::newRow("one step over trips") << 101 << 100 << true << 0 << 10.0;
        QTest::newRow("full scale trips") << 240 << 200 << true << 0 << 10.0;
        QTest::newRow("some volts with no current trips") << 1 << 0 << true << 0 << 10.0;
        // Another load: the fuse trips while V / R is over it. 2,3 V over 2,3 ohms is 1 A
        // exactly, which 2,3 in binary (a little less) must not tip over.
        QTest::newRow("2.3 ohms: 1 A at a 1 A fuse holds") << 23 << 100 << false << 23 << 2.3;
        QTest::newRow("4.7 ohms: 1 A at a 1 A fuse holds") << 47 << 100 << false << 47 << 4.7;
        QTest::newRow("4.7 ohms: 4.8 V at a 1 A fuse trips") << 48 << 100 << true << 0 << 4.7;
        QTest::newRow("4.7 ohms: 12 V over a full fuse trips") << 120 << 200 << true << 0 << 4.7;
        // 2.2 V over 4.7 ohms is about 0.468 A, between the two fuse steps of this row and the
        // next.
        QTest::newRow("4.7 ohms: 2.2 V at 0.47 A holds") << 22 << 47 << false << 22 << 4.7;
        QTest::newRow("4.7 ohms: 2.2 V at 0.46 A trips") << 22 << 46 << true << 0 << 4.7;
        QTest::newRow("100 ohms: full scale at 0.24 A holds") << 240 << 24 << false << 240 << 100.0;
        QTest::newRow("100 ohms: full scale at 0.23 A trips") << 240 << 23 << true << 0 << 100.0;
        QTest::newRow("0.1 ohm: 0.1 V at 1 A holds") << 1 << 100 << false << 1 << 0.1;
        QTest::newRow("0.1 ohm: 0.1 V at 0.99 A trips") << 1 << 99 << true << 0 << 0.1;
    }
    void setting() {
        QFETCH(int, voltage);
        QFETCH(int, current);
        QFETCH(bool, trips);
        QFETCH(int, outputVoltage);
        QFETCH(double, loadOhms);
        Bench bench(loadOhms);

        QVERIFY(bench.link->SendSetting(voltage, current));
        QCOMPARE(bench.tripped(), trips);
        // After a setting the supply reports the output it now gives.
        QVERIFY(bench.valuesWaiting());
        const auto values = bench.link->ReadActualValues();
        QVERIFY(values);
        QCOMPARE(int(values->voltageCode), outputVoltage);
        // The reported current is the fuse setting, not what the load draws: 12 V at code 150
        // reports 150 though 10 ohms take only 1.2 A. It stays so after a trip, when the voltage
        // reads 0.
        QCOMPARE(int(values->currentCode), current);
        QVERIFY(!bench.valuesWaiting());
        QCOMPARE(bench.tripped(), trips);  // a trip holds until the next setting
    }

    void tripsAndRecovers() {
        Bench bench;
        QVERIFY(bench.link->SendSetting(120, 100));
        QVERIFY(bench.tripped());
        // Time alone must not reset the fuse; only the setting below, with its limit above the 1.2
        // A load, does.
        bench.now += 5s;
        QVERIFY(bench.tripped());
        QVERIFY(bench.link->SendSetting(120, 150));
        QVERIFY(!bench.tripped());
        // Asks the supply itself, past the link, so the output is checked without relying on a
        // report.
        QCOMPARE(int(bench.supply->outputVoltageCode()), 120);
    }

    void reportsAboutOnceASecond() {
        Bench bench;
        bench.now += 999ms;
        QVERIFY(!bench.valuesWaiting());
        bench.now += 1ms;
        QVERIFY(bench.valuesWaiting());
        // Fetched at the very instant the report fell due, 1000 ms, so the next is due at 2000 ms:
        // still absent after the first 500 ms step, there after the second.
        QVERIFY(bench.link->ReadActualValues());
        QVERIFY(!bench.valuesWaiting());
        bench.now += 500ms;
        QVERIFY(!bench.valuesWaiting());
        bench.now += 500ms;
        QVERIFY(bench.valuesWaiting());
    }

    // Values nobody fetched must not be taken for the echo of the next setting.
    void unreadValuesGiveWayToASetting() {
        Bench bench;
        // Both settings stay under the fuse at 10 ohms (0.5 A under 0.60 A, 0.7 A under 0.80 A),
        // so the voltage reported is the one set.
        QVERIFY(bench.link->SendSetting(50, 60));
        QVERIFY(bench.valuesWaiting());
        QVERIFY(bench.link->SendSetting(70, 80));
        const auto values = bench.link->ReadActualValues();
        QVERIFY(values);
        QCOMPARE(int(values->voltageCode), 70);
        QCOMPARE(int(values->currentCode), 80);
    }

    void emptyReadWaitsItsTimeout() {
        Bench bench;
        QVERIFY(!bench.link->ReadActualValues());
        // Two entries, because the link tries the second byte even when the first did not come,
        // each with the full time-out. The extra parentheses keep the macro from splitting the
        // list at its comma.
        QCOMPARE(bench.emptyReadWaits, (std::vector<std::chrono::milliseconds>{
                                           zdroj::protocol::kTimeout, zdroj::protocol::kTimeout}));
    }
};

// Supplies main() without needing a display. The moc include after it is required because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SimulatedSupplyTest)
#include "simulated_supply_test.moc"
