// The FTDI bridge through the real libftdi1 and libusb, against chips emulated at the USB node:
// which device it opens, what reaches the chip, reads bounded by their time-out, the modem
// lines, a pulled cable and closing.
#include <QtTest>

#include <future>

#include "link/ftdi_bridge.h"
#include "tests/support/emulated_usb.h"

using namespace std::chrono_literals;
using zdroj::FtdiBridge;
using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiChip;
using zdroj::test::FtdiIdentity;
using zdroj::test::NodeAccessDropped;
using zdroj::test::UsbDevice;
using Clock = std::chrono::steady_clock;

Q_DECLARE_METATYPE(FtdiChip::Reply)

namespace {

constexpr auto kTimeout = 100ms;
// Every ioctl is a socket round trip to the emulation, and the machine may be busy.
constexpr auto kMargin = 40ms;

// "6001 Power Supply ZD1": product id, product string and serial ("-" for none).
FtdiIdentity identity(const QString& text) {
    const QStringList parts = text.split(' ');
    FtdiIdentity out;
    out.productId = static_cast<std::uint16_t>(parts.first().toUInt(nullptr, 16));
    out.product = parts.mid(1, parts.size() - 2).join(' ').toStdString();
    out.serial = parts.last() == "-" ? std::nullopt : std::optional(parts.last().toStdString());
    return out;
}

// Runs a bridge call on a thread of its own, so that a call that never returns fails the test
// instead of hanging it. Gives the result and how long it took.
template <typename Call>
auto timed(Call call) {
    auto task = std::async(std::launch::async, [call] {
        const auto start = Clock::now();
        auto result = call();
        return std::pair(result, Clock::now() - start);
    });
    if (task.wait_for(5s) != std::future_status::ready)
        qFatal("a bridge call did not return within 5 s");
    return task.get();
}

}  // namespace

class FtdiBridgeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EmulatedUsb> usb_;
    UsbDevice* supply_ = nullptr;
    std::unique_ptr<FtdiBridge> bridge_;

    void openSupply() {
        supply_ = &usb_->plug();
        bridge_ = std::make_unique<FtdiBridge>();
        QVERIFY(bridge_->openByDescription("Power Supply"));
        QVERIFY(bridge_->setBaudRate(9600));
        QVERIFY(bridge_->setTimeouts(kTimeout, kTimeout));
    }

  private slots:
    void init() { usb_ = std::make_unique<EmulatedUsb>(); }
    void cleanup() {
        bridge_.reset();
        supply_ = nullptr;
        usb_.reset();
    }

    void opensTheSupplyAmongOthers_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<int>("opened");  // index into devices, -1 for none
        QTest::newRow("the supply alone") << QStringList{"6001 Power Supply ZD1"} << 0;
        QTest::newRow("after another product string")
            << QStringList{"6001 FT232R USB UART A1", "6001 Power Supply ZD1"} << 1;
        QTest::newRow("supply without a serial string")
            << QStringList{"6001 FT232R USB UART A1", "6001 Power Supply -"} << 1;
        QTest::newRow("supply on another product id")
            << QStringList{"6001 Dual RS232 B1", "6014 Power Supply ZD2"} << 1;
        QTest::newRow("only others")
            << QStringList{"6001 FT232R USB UART A1", "6014 Single RS232-HS -",
                           "6001 Power supply A2"}
            << -1;
        QTest::newRow("no device at all") << QStringList{} << -1;
    }
    void opensTheSupplyAmongOthers() {
        QFETCH(QStringList, devices);
        QFETCH(int, opened);
        std::vector<UsbDevice*> plugged;
        for (const QString& device : devices) plugged.push_back(&usb_->plug(identity(device)));
        FtdiBridge bridge;
        QCOMPARE(bridge.openByDescription("Power Supply"), opened >= 0);
        for (int i = 0; i < int(plugged.size()); ++i) {
            QCOMPARE(plugged[i]->claims(), i == opened ? 1 : 0);
            QCOMPARE(plugged[i]->openHandles(usb_->rootDir()), i == opened ? 1 : 0);
        }
        QCOMPARE(bridge.modemStatus().has_value(), opened >= 0);
    }

    // Present but not to be had: the bridge opens nothing, and leaves the device as it was.
    void opensNoSupplyItCannotHave_data() {
        QTest::addColumn<bool>("inUse");
        QTest::newRow("in use by another program") << true;
        QTest::newRow("node not open to this user") << false;
    }
    void opensNoSupplyItCannotHave() {
        QFETCH(bool, inUse);
        UsbDevice& supply = usb_->plug();
        if (inUse)
            supply.setInUseElsewhere(true);
        else
            supply.setNodeAccessDenied(true, usb_->rootDir());
        const NodeAccessDropped asUser;
        QVERIFY(asUser.dropped());
        FtdiBridge bridge;
        QVERIFY(!bridge.openByDescription("Power Supply"));
        QCOMPARE(supply.claims(), 0);
        QCOMPARE(supply.openHandles(usb_->rootDir()), 0);
    }

    // libftdi sets 9600 itself on opening, so the row at another speed shows that ours arrives.
    void lineSettingsReachTheChip_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("answered");
        QTest::newRow("9600") << 9600 << true;
        QTest::newRow("4800: the supply hears noise") << 4800 << false;
    }
    void lineSettingsReachTheChip() {
        QFETCH(int, baud);
        QFETCH(bool, answered);
        openSupply();
        QVERIFY(bridge_->setBaudRate(baud));
        FtdiChip& chip = supply_->chip();
        QCOMPARE(chip.baudRate(), baud);
        QCOMPARE(chip.lineFormat(), std::uint16_t{0x0008});
        QCOMPARE(chip.latencyMs(), 1);
        QVERIFY(bridge_->writeByte(0x7B));
        QCOMPARE(bridge_->readByte(), answered ? std::optional<std::uint8_t>(0x7B) : std::nullopt);
        QCOMPARE(chip.takeWritten(), std::vector<std::uint8_t>{0x7B});
    }

    void readsTheReply_data() {
        QTest::addColumn<FtdiChip::Reply>("reply");
        QTest::addColumn<int>("expected");  // -1: nothing
        QTest::newRow("echo") << FtdiChip::Reply::Echo << 0x96;
        QTest::newRow("wrong echo") << FtdiChip::Reply::Wrong << 0x97;
        QTest::newRow("no reply") << FtdiChip::Reply::Missing << -1;
    }
    void readsTheReply() {
        QFETCH(FtdiChip::Reply, reply);
        QFETCH(int, expected);
        openSupply();
        QVERIFY(bridge_->writeByte(0x7B));  // the voltage of a setting, echoed
        QCOMPARE(bridge_->readByte(), std::optional<std::uint8_t>(0x7B));
        supply_->chip().setReply(reply);
        QVERIFY(bridge_->writeByte(0x96));
        const auto [byte, took] = timed([this] { return bridge_->readByte(); });
        QCOMPARE(byte, expected < 0 ? std::nullopt : std::optional<std::uint8_t>(expected));
        QVERIFY2(took <= kTimeout + kMargin, "the read overran its time-out");
    }

    // With nothing coming, the read asks again until its time-out and not a moment longer, also
    // when the chip's empty packets come slowly and one ask would outlast the time left.
    void readWithNothingComingEndsAtItsTimeout_data() {
        QTest::addColumn<int>("pinnedLatencyMs");  // 0: the chip takes the bridge's latency
        QTest::newRow("packets every millisecond") << 0;
        QTest::newRow("packets every 80 ms") << 80;
    }
    void readWithNothingComingEndsAtItsTimeout() {
        QFETCH(int, pinnedLatencyMs);
        openSupply();
        if (pinnedLatencyMs > 0)
            supply_->chip().pinLatency(std::chrono::milliseconds(pinnedLatencyMs));
        const auto [byte, took] = timed([this] { return bridge_->readByte(); });
        QCOMPARE(byte, std::nullopt);
        QVERIFY2(took >= kTimeout - 5ms, "the read gave up before its time-out");
        QVERIFY2(
            took <= kTimeout + kMargin,
            qPrintable(
                QString("the read took %1 ms")
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
    }

    void modemStatusShowsTheLines_data() {
        QTest::addColumn<bool>("tripped");
        QTest::addColumn<bool>("values");
        QTest::addColumn<int>("lines");
        QTest::newRow("quiet") << false << false << 0x00;
        QTest::newRow("fuse tripped") << true << false << 0x10;
        QTest::newRow("values waiting") << false << true << 0x20;
        QTest::newRow("both") << true << true << 0x30;
    }
    void modemStatusShowsTheLines() {
        QFETCH(bool, tripped);
        QFETCH(bool, values);
        QFETCH(int, lines);
        openSupply();
        supply_->chip().setFuseTripped(tripped);
        if (values) supply_->chip().offerValues(0xFF, 0x01);
        std::optional<std::uint16_t> status = bridge_->modemStatus();
        QVERIFY(status);
        QCOMPARE(*status & 0x30, lines);
        if (!values) return;
        // DSR stays while the values wait and drops once both are read.
        QCOMPARE(bridge_->readByte(), std::optional<std::uint8_t>(0xFF));
        QCOMPARE(bridge_->readByte(), std::optional<std::uint8_t>(0x01));
        status = bridge_->modemStatus();
        QVERIFY(status);
        QCOMPARE(*status & 0x30, lines & 0x10);
    }

    // A pulled cable: a read under way fails at once, and every later call fails, says so and
    // returns within its time-out.
    void afterAnUnplugEveryCallFails() {
        openSupply();
        QVERIFY(bridge_->setTimeouts(1000ms, 1000ms));
        auto reading = std::async(std::launch::async, [this] {
            const auto start = Clock::now();
            const std::optional<std::uint8_t> byte = bridge_->readByte();
            return std::pair(byte, Clock::now() - start);
        });
        QTest::qWait(100);
        usb_->unplug(*supply_);
        if (reading.wait_for(2s) != std::future_status::ready)
            qFatal("the read under way did not end when the device went");
        const auto [byte, took] = reading.get();
        QCOMPARE(byte, std::nullopt);
        QVERIFY2(took < 900ms, "the read under way waited for its time-out");

        QVERIFY(bridge_->setTimeouts(kTimeout, kTimeout));
        const auto limit = kTimeout + kMargin;
        const auto [written, writeTook] = timed([this] { return bridge_->writeByte(0x01); });
        QVERIFY(!written);
        QVERIFY(writeTook <= limit);
        const auto [read, readTook] = timed([this] { return bridge_->readByte(); });
        QCOMPARE(read, std::nullopt);
        QVERIFY(readTook <= limit);
        const auto [status, statusTook] = timed([this] { return bridge_->modemStatus(); });
        QCOMPARE(status, std::nullopt);
        QVERIFY(statusTook <= limit);
        const auto [baudSet, baudTook] = timed([this] { return bridge_->setBaudRate(9600); });
        QVERIFY(!baudSet);
        QVERIFY(baudTook <= limit);
    }

    void closeReleasesTheDeviceOnce() {
        openSupply();
        QCOMPARE(supply_->claims(), 1);
        bridge_->close();
        QCOMPARE(supply_->releases(), 1);
        QCOMPARE(supply_->openHandles(usb_->rootDir()), 0);
        bridge_->close();
        QVERIFY(!bridge_->writeByte(0x01));
        bridge_.reset();
        QCOMPARE(supply_->releases(), 1);
        QCOMPARE(supply_->claims(), 1);
    }
};

QTEST_GUILESS_MAIN(FtdiBridgeTest)
#include "ftdi_bridge_test.moc"
