// The FTDI bridge through the real libftdi1 and libusb, against chips emulated at the USB node:
// which device it opens (the first supply, or the one with the serial asked for) and what it
// tells of those it does not, the survey that takes nothing, what reaches the chip, reads
// bounded by their time-out, the modem lines, dropping what was received, a pulled cable and
// closing.
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <future>

#include "link/diagnostics.h"
#include "link/ftdi_bridge.h"
#include "link/supply_link.h"
#include "model/texts.h"
#include "tests/support/emulated_usb.h"

using namespace std::chrono_literals;
using zdroj::DeviceAccess;
using zdroj::FoundDevice;
using zdroj::FtdiBridge;
using zdroj::OpenFailure;
using zdroj::SupplyError;
using zdroj::SupplyLink;
using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiChip;
using zdroj::test::FtdiIdentity;
using zdroj::test::NodeAccessDropped;
using zdroj::test::UsbDevice;
using Clock = std::chrono::steady_clock;

Q_DECLARE_METATYPE(FtdiChip::Reply)
Q_DECLARE_METATYPE(DeviceAccess)
Q_DECLARE_METATYPE(OpenFailure)
Q_DECLARE_METATYPE(std::optional<OpenFailure>)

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

// Two supplies with serial strings of their own (one on another product id), one without a
// serial string, and an FTDI adapter that is no supply; `mark` ("busy:", "denied:") goes before
// device `index`.
QStringList bench(int index = -1, const QString& mark = {}) {
    QStringList devices{"6001 FT232R USB UART A1", "6001 Power Supply ZDA", "6001 Power Supply -",
                        "6014 Power Supply ZDB"};
    if (index >= 0) devices[index].prepend(mark);
    return devices;
}

int addressOf(const UsbDevice& device) { return std::stoi(device.node().substr(17)); }

// What the bridge told of a plugged device, or nothing when it did not.
std::optional<FoundDevice> seenOf(const std::vector<FoundDevice>& found, const UsbDevice& device) {
    const auto seen = std::find_if(found.begin(), found.end(), [&](const FoundDevice& d) {
        return d.address == addressOf(device);
    });
    return seen == found.end() ? std::nullopt : std::optional(*seen);
}

using Bytes = std::vector<std::uint8_t>;
const Bytes kStartupBytes{0xF1, 0x00};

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

    // Plugs devices written as identity() reads them; "busy:" marks one another program holds,
    // "denied:" one whose node is not open to this user.
    std::vector<UsbDevice*> plugAll(const QStringList& devices) {
        std::vector<UsbDevice*> plugged;
        for (QString device : devices) {
            const bool busy = device.startsWith("busy:"), denied = device.startsWith("denied:");
            device.remove(QRegularExpression("^[a-z]+:"));
            plugged.push_back(&usb_->plug(identity(device)));
            plugged.back()->setInUseElsewhere(busy);
            if (denied) plugged.back()->setNodeAccessDenied(true, usb_->rootDir());
        }
        return plugged;
    }

    void openSupply() {
        supply_ = &usb_->plug();
        bridge_ = std::make_unique<FtdiBridge>();
        QVERIFY(bridge_->openByDescription("Power Supply", std::nullopt));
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
        QTest::newRow("the last product id of FTDI's own")
            << QStringList{"6001 FT232R USB UART A1", "6015 Power Supply ZD3"} << 1;
        // A product id of FTDI's that no supply's bridge carries is not looked at.
        QTest::newRow("on a product id that is no bridge's")
            << QStringList{"6002 Power Supply ZD4", "6010 Dual RS232 B1"} << -1;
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
        QCOMPARE(bridge.openByDescription("Power Supply", std::nullopt), opened >= 0);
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
        QVERIFY(!bridge.openByDescription("Power Supply", std::nullopt));
        QCOMPARE(supply.claims(), 0);
        QCOMPARE(supply.openHandles(usb_->rootDir()), 0);
    }

    // When no supply opens, the bridge tells of each FTDI device it looked at: ids, place,
    // product string (from sysfs where the node is closed) and what came of it; the reason and
    // the lines the programs write follow from that. "busy:" marks a device another program
    // holds, "denied:" one whose node is not open to this user.
    void tellsWhatItFoundWhenNoneOpens_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<std::vector<DeviceAccess>>("accesses");
        QTest::addColumn<OpenFailure>("reason");
        using enum DeviceAccess;
        QTest::newRow("another product string")
            << QStringList{"6001 FT232R USB UART A1"} << std::vector{NotTried}
            << OpenFailure::OtherProduct;
        QTest::newRow("others, one without a serial string")
            << QStringList{"6014 Single RS232-HS -", "6001 Power supply A2"}
            << std::vector{NotTried, NotTried} << OpenFailure::OtherProduct;
        QTest::newRow("the supply in use elsewhere")
            << QStringList{"6001 FT232R USB UART A1", "busy:6001 Power Supply -"}
            << std::vector{NotTried, InUse} << OpenFailure::InUse;
        QTest::newRow("the supply's node not open")
            << QStringList{"denied:6001 Power Supply -"} << std::vector{NoPermission}
            << OpenFailure::NoPermission;
        QTest::newRow("in use tells more than no permission")
            << QStringList{"denied:6001 Power Supply ZD1", "busy:6014 Power Supply ZD2"}
            << std::vector{NoPermission, InUse} << OpenFailure::InUse;
        QTest::newRow("no FTDI device")
            << QStringList{} << std::vector<DeviceAccess>{} << OpenFailure::NoFtdiDevice;
    }
    void tellsWhatItFoundWhenNoneOpens() {
        QFETCH(QStringList, devices);
        QFETCH(std::vector<DeviceAccess>, accesses);
        QFETCH(OpenFailure, reason);
        const std::vector<UsbDevice*> plugged = plugAll(devices);
        const NodeAccessDropped asUser;
        QVERIFY(asUser.dropped());
        FtdiBridge bridge;
        QVERIFY(!bridge.openByDescription("Power Supply", std::nullopt));

        const std::vector<FoundDevice> found = bridge.devicesFound();
        QCOMPARE(found.size(), plugged.size());
        std::vector<std::string> lines;
        for (const QString& line : zdroj::texts::openDiagnostics(found, "Power Supply"))
            lines.push_back(line.toStdString());
        QCOMPARE(lines.size(), plugged.empty() ? 1 : plugged.size() + 1);
        for (std::size_t i = 0; i < plugged.size(); ++i) {
            const FtdiIdentity& id = plugged[i]->chip().identity();
            const int address = std::stoi(plugged[i]->node().substr(17));
            const auto seen = std::find_if(found.begin(), found.end(), [&](const FoundDevice& d) {
                return d.address == address;
            });
            QVERIFY2(seen != found.end(), qPrintable(QString("address %1 missing").arg(address)));
            QCOMPARE(seen->vendorId, std::uint16_t{0x0403});
            QCOMPARE(seen->productId, id.productId);
            QCOMPARE(seen->bus, 1);
            QCOMPARE(seen->product, std::optional(id.product));
            QCOMPARE(seen->access, accesses[i]);

            // Its line names it and says why it was not taken.
            char place[64];
            std::snprintf(place, sizeof place, "0403:%04x na sběrnici 001, číslo %03d",
                          id.productId, address);
            const std::string why = accesses[i] == DeviceAccess::InUse ? "používá ho jiný program"
                                    : accesses[i] == DeviceAccess::NoPermission
                                        ? "chybí oprávnění k " + plugged[i]->node()
                                        : "popis produktu není \"Power Supply\"";
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(place) != std::string::npos;
            });
            QVERIFY2(line != lines.end(), place);
            QVERIFY2(line->find("produkt \"" + id.product + "\"") != std::string::npos,
                     line->c_str());
            QVERIFY2(line->find(why) != std::string::npos, line->c_str());
        }
        QCOMPARE(zdroj::openFailureReason(found, "Power Supply"), reason);
    }

    // With a serial asked for, the link opens only the supply that carries it, wherever the
    // bridge lists it: the start-up bytes reach that chip and no other. What it found tells each
    // device's serial string (from sysfs where the node is closed). A supply it cannot have
    // gives its own reason; a serial that no supply carries, SerialNotFound.
    void opensTheSupplyWithTheSerialAskedFor_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("opened");  // index into devices, -1 for none
        QTest::addColumn<std::vector<DeviceAccess>>("accesses");
        QTest::addColumn<std::optional<OpenFailure>>("reason");  // nothing when one opens
        using enum DeviceAccess;
        const std::optional<OpenFailure> opens;
        QTest::newRow("the first supply's serial")
            << bench() << "ZDA" << 1 << std::vector{NotTried, Opened, NotChosen, NotChosen}
            << opens;
        QTest::newRow("the other supply's serial")
            << bench() << "ZDB" << 3 << std::vector{NotTried, NotChosen, NotChosen, Opened}
            << opens;
        QTest::newRow("past another supply's closed node")
            << bench(1, "denied:") << "ZDB" << 3
            << std::vector{NotTried, NoPermission, NotChosen, Opened} << opens;
        QTest::newRow("a serial no device carries")
            << bench() << "ZDX" << -1 << std::vector{NotTried, NotChosen, NotChosen, NotChosen}
            << std::optional(OpenFailure::SerialNotFound);
        QTest::newRow("a serial in another case")
            << bench() << "zda" << -1 << std::vector{NotTried, NotChosen, NotChosen, NotChosen}
            << std::optional(OpenFailure::SerialNotFound);
        QTest::newRow("the serial of the adapter that is no supply")
            << bench() << "A1" << -1 << std::vector{NotTried, NotChosen, NotChosen, NotChosen}
            << std::optional(OpenFailure::SerialNotFound);
        QTest::newRow("the serial's supply in use elsewhere")
            << bench(3, "busy:") << "ZDB" << -1
            << std::vector{NotTried, NotChosen, NotChosen, InUse}
            << std::optional(OpenFailure::InUse);
        QTest::newRow("the serial's supply behind a closed node")
            << bench(3, "denied:") << "ZDB" << -1
            << std::vector{NotTried, NotChosen, NotChosen, NoPermission}
            << std::optional(OpenFailure::NoPermission);
        QTest::newRow("a serial not there, another supply in use")
            << bench(1, "busy:") << "ZDX" << -1
            << std::vector{NotTried, NotChosen, NotChosen, NotChosen}
            << std::optional(OpenFailure::SerialNotFound);
        QTest::newRow("a serial not there, another supply's node closed")
            << bench(1, "denied:") << "ZDX" << -1
            << std::vector{NotTried, NoPermission, NotChosen, NotChosen}
            << std::optional(OpenFailure::SerialNotFound);
        QTest::newRow("no supply at all")
            << QStringList{"6001 FT232R USB UART A1"} << "ZDA" << -1 << std::vector{NotTried}
            << std::optional(OpenFailure::OtherProduct);
        QTest::newRow("no device at all")
            << QStringList{} << "ZDA" << -1 << std::vector<DeviceAccess>{}
            << std::optional(OpenFailure::NoFtdiDevice);
    }
    void opensTheSupplyWithTheSerialAskedFor() {
        QFETCH(QStringList, devices);
        QFETCH(QString, serial);
        QFETCH(int, opened);
        QFETCH(std::vector<DeviceAccess>, accesses);
        QFETCH(std::optional<OpenFailure>, reason);
        const std::vector<UsbDevice*> plugged = plugAll(devices);
        const NodeAccessDropped asUser;
        QVERIFY(asUser.dropped());

        SupplyLink link(std::make_unique<FtdiBridge>());
        link.setWantedSerial(serial.toStdString());
        std::optional<OpenFailure> failure;
        std::vector<FoundDevice> found;
        try {
            link.OpenSupply();
            found = link.devicesFound();
        } catch (const SupplyError& error) {
            failure = error.reason();
            found = error.devicesFound();
        }
        QCOMPARE(failure, reason);
        QCOMPARE(found.size(), plugged.size());
        for (std::size_t i = 0; i < plugged.size(); ++i) {
            const FtdiIdentity& id = plugged[i]->chip().identity();
            const std::optional<FoundDevice> seen = seenOf(found, *plugged[i]);
            QVERIFY2(seen, qPrintable(QString("device %1 not told").arg(i)));
            QCOMPARE(seen->product, std::optional(id.product));
            QCOMPARE(seen->serial, id.serial);
            QCOMPARE(seen->access, accesses[i]);
            const bool taken = int(i) == opened;
            QCOMPARE(plugged[i]->chip().takeWritten(), taken ? kStartupBytes : Bytes{});
            QCOMPARE(plugged[i]->claims(), taken ? 1 : 0);
        }
    }

    // Without a serial the first supply the bridge lists is taken, as ever, or the next when it
    // cannot have that one; the supplies after it are only looked at, and told as not chosen.
    void withoutASerialTheFirstSupplyIsTaken_data() {
        QTest::addColumn<QString>("firstHeld");  // how the first supply listed is kept from us
        QTest::addColumn<DeviceAccess>("firstAccess");
        QTest::newRow("all free") << "" << DeviceAccess::Opened;
        QTest::newRow("the first in use elsewhere") << "busy" << DeviceAccess::InUse;
        QTest::newRow("the first behind a closed node") << "denied" << DeviceAccess::NoPermission;
    }
    void withoutASerialTheFirstSupplyIsTaken() {
        QFETCH(QString, firstHeld);
        QFETCH(DeviceAccess, firstAccess);
        const std::vector<UsbDevice*> plugged = plugAll(bench());
        // The order the bridge lists the supplies in, learnt without taking one.
        std::vector<UsbDevice*> supplies;
        for (const FoundDevice& seen : FtdiBridge().survey("Power Supply")) {
            for (UsbDevice* device : plugged)
                if (addressOf(*device) == seen.address && seen.product == "Power Supply")
                    supplies.push_back(device);
        }
        QCOMPARE(supplies.size(), std::size_t{3});
        supplies[0]->setInUseElsewhere(firstHeld == "busy");
        if (firstHeld == "denied") supplies[0]->setNodeAccessDenied(true, usb_->rootDir());
        const NodeAccessDropped asUser;
        QVERIFY(asUser.dropped());

        SupplyLink link(std::make_unique<FtdiBridge>());
        link.OpenSupply();
        UsbDevice* const taken = firstHeld.isEmpty() ? supplies[0] : supplies[1];
        const std::vector<FoundDevice> found = link.devicesFound();
        QCOMPARE(found.size(), plugged.size());
        for (UsbDevice* device : plugged) {
            const std::optional<FoundDevice> seen = seenOf(found, *device);
            QVERIFY(seen);
            QCOMPARE(seen->serial, device->chip().identity().serial);
            const DeviceAccess access = device == taken         ? DeviceAccess::Opened
                                        : device == supplies[0] ? firstAccess
                                        : device == plugged[0]  ? DeviceAccess::NotTried
                                                                : DeviceAccess::NotChosen;
            QCOMPARE(seen->access, access);
            QCOMPARE(device->chip().takeWritten(), device == taken ? kStartupBytes : Bytes{});
            QCOMPARE(device->claims(), device == taken ? 1 : 0);
            QCOMPARE(device->openHandles(usb_->rootDir()), device == taken ? 1 : 0);
        }
    }

    // The survey behind a list of the supplies: each device's product and serial strings, and
    // whether it could be had or why not, told without claiming an interface or sending any
    // chip a request, also beside a supply that a bridge of this program holds.
    void surveyTellsEachDeviceAndTakesNothing() {
        const std::vector<UsbDevice*> plugged =
            plugAll({"6001 FT232R USB UART A1", "6001 Power Supply ZDA", "6001 Power Supply -",
                     "busy:6014 Power Supply ZDB", "denied:6001 Power Supply ZDC",
                     "6001 Power Supply ZDD"});
        UsbDevice& held = *plugged[5];
        FtdiBridge holder;
        QVERIFY(holder.openByDescription("Power Supply", "ZDD"));
        const int heldRequests = held.requestsToTheChip();
        const NodeAccessDropped asUser;
        QVERIFY(asUser.dropped());

        SupplyLink link(std::make_unique<FtdiBridge>());  // as a list of the supplies asks
        const std::vector<FoundDevice> found = link.survey();
        using enum DeviceAccess;
        const std::vector accesses{NotTried, Available, Available, InUse, NoPermission, InUse};
        QCOMPARE(found.size(), plugged.size());
        for (std::size_t i = 0; i < plugged.size(); ++i) {
            const FtdiIdentity& id = plugged[i]->chip().identity();
            const std::optional<FoundDevice> seen = seenOf(found, *plugged[i]);
            QVERIFY2(seen, qPrintable(QString("device %1 not told").arg(i)));
            QCOMPARE(seen->productId, id.productId);
            QCOMPARE(seen->product, std::optional(id.product));
            QCOMPARE(seen->serial, id.serial);
            QCOMPARE(seen->access, accesses[i]);
            const bool isHeld = plugged[i] == &held;
            QCOMPARE(plugged[i]->claims(), isHeld ? 1 : 0);
            QCOMPARE(plugged[i]->requestsToTheChip(), isHeld ? heldRequests : 0);
            QCOMPARE(plugged[i]->openHandles(usb_->rootDir()), isHeld ? 1 : 0);
        }
        QVERIFY(link.devicesFound().empty());
        QVERIFY(!link.isOpen());
        QVERIFY(holder.modemStatus());
    }

    // Dropping what was received: the chip's buffer is purged, and what libftdi fetched with an
    // earlier read is gone too; what the supply sends afterwards is read.
    void discardDropsWhatWasReceived_data() {
        QTest::addColumn<bool>("partlyFetched");
        QTest::newRow("waiting in the chip") << false;
        QTest::newRow("fetched by libftdi, half read") << true;
    }
    void discardDropsWhatWasReceived() {
        QFETCH(bool, partlyFetched);
        openSupply();
        FtdiChip& chip = supply_->chip();
        chip.offerValues(0x11, 0x22);
        if (partlyFetched) {
            QCOMPARE(bridge_->readByte(), std::optional<std::uint8_t>(0x11));
            QCOMPARE(chip.bytesWaiting(), std::size_t{0});  // 0x22 is on the host's side now
        }
        const int purges = chip.receivePurges();
        QVERIFY(bridge_->discardReceived());
        QCOMPARE(chip.receivePurges(), purges + 1);
        QCOMPARE(chip.bytesWaiting(), std::size_t{0});
        QCOMPARE(bridge_->readByte(), std::nullopt);
        QVERIFY(bridge_->writeByte(0x7B));
        QCOMPARE(bridge_->readByte(), std::optional<std::uint8_t>(0x7B));
        QVERIFY(!bridge_->deviceGone());
    }

    // Through the real link: bytes the supply sent before a Set (its values, even bytes equal to
    // the codes) are no echoes; only this exchange's confirm it, and nothing of it is left to
    // pass for values afterwards.
    void aSetIsConfirmedByItsOwnEchoesOnly_data() {
        QTest::addColumn<FtdiChip::Reply>("reply");
        QTest::addColumn<int>("waitingVoltage");
        QTest::addColumn<int>("waitingCurrent");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("values waiting, echoed") << FtdiChip::Reply::Echo << 0x05 << 0x06 << true;
        QTest::newRow("the codes waiting, no reply")
            << FtdiChip::Reply::Missing << 0x7B << 0x96 << false;
        QTest::newRow("the codes waiting, wrong echo")
            << FtdiChip::Reply::Wrong << 0x7B << 0x96 << false;
    }
    void aSetIsConfirmedByItsOwnEchoesOnly() {
        QFETCH(FtdiChip::Reply, reply);
        QFETCH(int, waitingVoltage);
        QFETCH(int, waitingCurrent);
        QFETCH(bool, confirmed);
        FtdiChip& chip = usb_->plug().chip();
        SupplyLink link(std::make_unique<FtdiBridge>());
        link.OpenSupply();
        QCOMPARE(chip.takeWritten(), (std::vector<std::uint8_t>{0xF1, 0x00}));
        chip.setReply(reply);
        chip.offerValues(static_cast<std::uint8_t>(waitingVoltage),
                         static_cast<std::uint8_t>(waitingCurrent));
        const int purges = chip.receivePurges();
        QCOMPARE(link.SendSetting(0x7B, 0x96), confirmed);
        QCOMPARE(chip.takeWritten(), (std::vector<std::uint8_t>{0x7B, 0x96}));
        QVERIFY(chip.receivePurges() >= purges + 2);  // before each byte
        QVERIFY(!link.ReadActualValues().has_value());
        QVERIFY(!link.supplyLost());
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
    // when the chip's empty packets come slowly and one ask would outlast the time left. In the
    // slow case the read begins just after a packet (the echo it took before) and the next comes
    // 20 ms before the deadline: a read whose every ask waits the whole time-out would wait for
    // the packet after, 380 ms late, many times the margin even on a loaded machine.
    void readWithNothingComingEndsAtItsTimeout_data() {
        QTest::addColumn<int>("pinnedLatencyMs");  // 0: the chip takes the bridge's latency
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("packets every millisecond") << 0 << 100;
        QTest::newRow("a packet 20 ms before the deadline") << 380 << 400;
    }
    void readWithNothingComingEndsAtItsTimeout() {
        QFETCH(int, pinnedLatencyMs);
        QFETCH(int, timeoutMs);
        const std::chrono::milliseconds timeout(timeoutMs);
        openSupply();
        QVERIFY(bridge_->setTimeouts(timeout, timeout));
        if (pinnedLatencyMs > 0) {
            supply_->chip().pinLatency(std::chrono::milliseconds(pinnedLatencyMs));
            // The read below then starts as a packet has just come, the one with this echo.
            QVERIFY(bridge_->writeByte(0x7B));
            QCOMPARE(bridge_->readByte(), std::optional<std::uint8_t>(0x7B));
        }
        const auto [byte, took] = timed([this] { return bridge_->readByte(); });
        QCOMPARE(byte, std::nullopt);
        QVERIFY2(!bridge_->deviceGone(), "a read that found nothing took the device for gone");
        QVERIFY2(took >= timeout - 5ms, "the read gave up before its time-out");
        QVERIFY2(
            took <= timeout + kMargin,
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

    // Each kind of call finds the device gone once the cable is pulled, within its time-out.
    void anUnplugIsSeenByEveryCall_data() {
        QTest::addColumn<QString>("call");
        for (const char* call : {"read", "write", "status poll", "discard"})
            QTest::newRow(call) << QString(call);
    }
    void anUnplugIsSeenByEveryCall() {
        QFETCH(QString, call);
        openSupply();
        QVERIFY(!bridge_->deviceGone());
        usb_->unplug(*supply_);
        const auto [failed, took] = timed([this, call] {
            if (call == "read") return !bridge_->readByte();
            if (call == "write") return !bridge_->writeByte(0x01);
            if (call == "status poll") return !bridge_->modemStatus();
            return !bridge_->discardReceived();
        });
        QVERIFY(failed);
        QVERIFY2(took <= kTimeout + kMargin, "the call overran its time-out");
        QVERIFY(bridge_->deviceGone());
    }

    // The same bridge, closed after the cable was pulled, opens the supply plugged back (a new
    // device with the same serial): nothing of the gone device is left, the new one answers.
    void reopensTheSupplyPluggedBack() {
        openSupply();
        usb_->unplug(*supply_);
        QVERIFY(!bridge_->modemStatus());
        QVERIFY(bridge_->deviceGone());
        bridge_->close();
        QVERIFY(!bridge_->openByDescription("Power Supply", std::string("ZD000001")));
        UsbDevice& back = usb_->plugAgain(*supply_);

        QVERIFY(bridge_->openByDescription("Power Supply", std::string("ZD000001")));
        QVERIFY(!bridge_->deviceGone());
        QVERIFY(bridge_->setBaudRate(9600));
        QVERIFY(bridge_->setTimeouts(kTimeout, kTimeout));
        back.chip().setFuseTripped(true);
        const std::optional<std::uint16_t> status = bridge_->modemStatus();
        QVERIFY(status && zdroj::protocol::fuseTripped(*status));
        QVERIFY(bridge_->writeByte(0xF1));
        QCOMPARE(back.chip().takeWritten(), std::vector<std::uint8_t>{0xF1});
        QCOMPARE(supply_->openHandles(usb_->rootDir()), 0);
        QCOMPARE(back.claims(), 1);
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
