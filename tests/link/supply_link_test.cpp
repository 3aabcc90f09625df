// The link's exchanges against a scripted bridge: the exact calls, bytes and waits, in order;
// bytes that were not sent for an exchange, a supply that goes away, and why no supply opened
// when a serial was asked for.
#include <QtTest>

#include "model/texts.h"
#include "tests/support/scripted_bridge.h"

using zdroj::DeviceAccess;
using zdroj::FoundDevice;
using zdroj::OpenFailure;
using zdroj::SupplyError;
using zdroj::SupplyLink;
using zdroj::SupplyLoss;
using zdroj::test::BridgeScript;
using zdroj::test::scriptedLink;

Q_DECLARE_METATYPE(std::vector<FoundDevice>)
Q_DECLARE_METATYPE(OpenFailure)

namespace {

// A device at address `address` on bus 1, by default the supply's product.
FoundDevice found(int address, std::optional<std::string> serial, DeviceAccess access,
                  std::optional<std::string> product = "Power Supply") {
    return {0x0403, 0x6001, 1, address, std::move(product), std::move(serial), access, {}};
}

std::vector<std::optional<std::string>> serialsOf(const std::vector<FoundDevice>& devices) {
    std::vector<std::optional<std::string>> out;
    for (const FoundDevice& device : devices) out.push_back(device.serial);
    return out;
}

// -1 stands for a read that gets no byte within its time-out.
std::deque<std::uint8_t> bytesOf(const QList<int>& list) { return {list.begin(), list.end()}; }

std::deque<std::optional<std::uint8_t>> replies(const QList<int>& bytes) {
    std::deque<std::optional<std::uint8_t>> out;
    for (int byte : bytes)
        out.push_back(byte < 0 ? std::nullopt : std::optional<std::uint8_t>(byte));
    return out;
}

QStringList toStringList(const std::vector<std::string>& calls) {
    QStringList out;
    for (const std::string& call : calls) out << QString::fromStdString(call);
    return out;
}

const QStringList kStartup = toStringList(zdroj::test::kOpenCalls);

}  // namespace

class SupplyLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void opening_data() {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QList<int>>("startupReplies");
        QTest::addColumn<QStringList>("calls");

        QTest::newRow("answering supply") << true << QList<int>{0xF1, 0x00} << kStartup;
        // A silent supply still opens: its start-up answers are not examined.
        QTest::newRow("silent supply") << true << QList<int>{-1, -1} << kStartup;
        QTest::newRow("odd answers") << true << QList<int>{0x13, 0x37} << kStartup;
        QTest::newRow("no bridge") << false << QList<int>{} << QStringList{"open Power Supply"};
    }
    void opening() {
        QFETCH(bool, opens);
        QFETCH(QList<int>, startupReplies);
        QFETCH(QStringList, calls);
        auto script = std::make_shared<BridgeScript>();
        script->opens = opens;
        script->reads = replies(startupReplies);
        auto link = scriptedLink(script);

        if (opens) {
            link->OpenSupply();
            QVERIFY(link->isOpen());
        } else {
            try {
                link->OpenSupply();
                QFAIL("opening without a bridge must fail");
            } catch (const SupplyError& failure) {
                QCOMPARE(failure.reason(), zdroj::OpenFailure::NoFtdiDevice);
            }
            QVERIFY(!link->isOpen());
        }
        QCOMPARE(toStringList(script->take()), calls);
        link.reset();  // a link that never opened closes nothing
        QCOMPARE(script->closes, opens ? 1 : 0);
    }

    // Work done inside the wait before the start-up exchange shortens its sleep, never the wait:
    // the supply sees the same calls, its first start-up byte at least 100 ms after the
    // time-outs, and the work itself after the time-outs and before that byte.
    void workWhileWaiting_data() {
        QTest::addColumn<int>("workMicroseconds");
        QTest::addColumn<QStringList>("sleeps");

        QTest::newRow("no time") << 0 << QStringList{"sleep 100"};
        QTest::newRow("30 ms") << 30'000 << QStringList{"sleep 70"};
        // What is left is rounded up to the next millisecond.
        QTest::newRow("30.4 ms") << 30'400 << QStringList{"sleep 70"};
        QTest::newRow("99.9 ms") << 99'900 << QStringList{"sleep 1"};
        QTest::newRow("the whole wait") << 100'000 << QStringList{};
        QTest::newRow("longer than the wait") << 150'000 << QStringList{};
    }
    void workWhileWaiting() {
        QFETCH(int, workMicroseconds);
        QFETCH(QStringList, sleeps);
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);

        link->OpenSupply([&] {
            script->note("work");
            script->now += std::chrono::microseconds(workMicroseconds);
        });

        QStringList expected = kStartup;
        expected.removeOne("sleep 100");
        const qsizetype afterTimeouts = expected.indexOf("timeouts 100 100") + 1;
        expected.insert(afterTimeouts, "work");
        for (qsizetype i = 0; i < sleeps.size(); ++i)
            expected.insert(afterTimeouts + 1 + i, sleeps[i]);
        QCOMPARE(toStringList(script->calls), expected);

        const auto when = [&](const char* call) {
            const auto at = std::find(script->calls.begin(), script->calls.end(), call);
            return script->callTimes.at(std::size_t(at - script->calls.begin()));
        };
        const auto waited = when("write 0xF1") - when("timeouts 100 100");
        QVERIFY2(waited >= zdroj::protocol::kWait, qPrintable(QString::number(waited.count())));
    }

    void noWorkWhenTheBridgeDoesNotOpen() {
        auto script = std::make_shared<BridgeScript>();
        script->opens = false;
        auto link = scriptedLink(script);
        bool worked = false;
        QVERIFY_THROWS_EXCEPTION(SupplyError, link->OpenSupply([&] { worked = true; }));
        QVERIFY(!worked);
        QCOMPARE(toStringList(script->take()), QStringList{"open Power Supply"});
    }

    // With a serial the link asks the bridge for that supply alone; when none opens, the reason
    // is that of the devices that may carry the serial, and SerialNotFound only when supplies are
    // there and none may. Without one the same devices give the reasons they always did.
    void reasonWithASerial_data() {
        QTest::addColumn<std::vector<FoundDevice>>("devices");
        QTest::addColumn<QString>("serial");  // "-": none asked for
        QTest::addColumn<OpenFailure>("reason");
        using enum DeviceAccess;
        using Devices = std::vector<FoundDevice>;
        const std::nullopt_t unread = std::nullopt;
        QTest::newRow("the serial's supply in use")
            << Devices{found(2, "ZD1", NotChosen), found(3, "ZD2", InUse)} << "ZD2"
            << OpenFailure::InUse;
        QTest::newRow("the serial's supply behind a closed node")
            << Devices{found(2, "ZD1", NotChosen), found(3, "ZD2", NoPermission)} << "ZD2"
            << OpenFailure::NoPermission;
        QTest::newRow("a closed node whose strings were not read")
            << Devices{found(2, "ZD1", NotChosen), found(3, unread, NoPermission, unread)} << "ZD2"
            << OpenFailure::NoPermission;
        QTest::newRow("in use over a closed node that may be it")
            << Devices{found(2, unread, NoPermission, unread), found(3, "ZD2", InUse)} << "ZD2"
            << OpenFailure::InUse;
        QTest::newRow("the serial's supply failing otherwise")
            << Devices{found(2, "ZD2", Failed)} << "ZD2" << OpenFailure::Failed;
        QTest::newRow("another serial's supply in use")
            << Devices{found(2, "ZD1", InUse), found(3, "ZD3", NotChosen)} << "ZD2"
            << OpenFailure::SerialNotFound;
        QTest::newRow("another serial behind a closed node")
            << Devices{found(2, "ZD1", NoPermission)} << "ZD2" << OpenFailure::SerialNotFound;
        QTest::newRow("a closed supply without a serial string")
            << Devices{found(2, unread, NoPermission)} << "ZD2" << OpenFailure::SerialNotFound;
        QTest::newRow("no supply, an adapter with that serial")
            << Devices{found(2, "ZD2", NotTried, "FT232R USB UART")} << "ZD2"
            << OpenFailure::OtherProduct;
        QTest::newRow("nothing attached") << Devices{} << "ZD2" << OpenFailure::NoFtdiDevice;
        QTest::newRow("no serial asked for, a supply in use")
            << Devices{found(2, "ZD1", InUse), found(3, "ZD3", NotChosen)} << "-"
            << OpenFailure::InUse;
    }
    void reasonWithASerial() {
        QFETCH(std::vector<FoundDevice>, devices);
        QFETCH(QString, serial);
        QFETCH(OpenFailure, reason);
        auto script = std::make_shared<BridgeScript>();
        script->opens = false;
        script->devicesFound = devices;
        auto link = scriptedLink(script);
        if (serial != "-") link->setWantedSerial(serial.toStdString());
        try {
            link->OpenSupply();
            QFAIL("the open must fail");
        } catch (const SupplyError& failure) {
            QCOMPARE(failure.reason(), reason);
            QCOMPARE(serialsOf(failure.devicesFound()), serialsOf(devices));
        }
        const QString open =
            serial == "-" ? "open Power Supply" : "open Power Supply serial " + serial;
        QCOMPARE(toStringList(script->take()), QStringList{open});
        QVERIFY(!link->isOpen());
    }

    // The lines for standard error name the serial of each supply not taken.
    void aSerialNotFoundTellsTheSerialsThere() {
        auto script = std::make_shared<BridgeScript>();
        script->opens = false;
        script->devicesFound = {found(2, "A1", DeviceAccess::NotTried, "FT232R USB UART"),
                                found(3, "ZD1", DeviceAccess::NotChosen),
                                found(4, std::nullopt, DeviceAccess::NotChosen)};
        auto link = scriptedLink(script);
        link->setWantedSerial("ZD9");
        try {
            link->OpenSupply();
            QFAIL("the open must fail");
        } catch (const SupplyError& failure) {
            QCOMPARE(failure.reason(), OpenFailure::SerialNotFound);
            QCOMPARE(zdroj::texts::openDiagnostics(failure.devicesFound(), "Power Supply"),
                     QString::fromUtf8(
                         "žádný zdroj s USB produktem \"Power Supply\" se nepodařilo otevřít:\n"
                         "zařízení FTDI 0403:6001 na sběrnici 001, číslo 002, produkt \"FT232R "
                         "USB UART\": nepoužito, popis produktu není \"Power Supply\"\n"
                         "zařízení FTDI 0403:6001 na sběrnici 001, číslo 003, produkt \"Power "
                         "Supply\": nepoužito, jiný zdroj (sériové číslo \"ZD1\")\n"
                         "zařízení FTDI 0403:6001 na sběrnici 001, číslo 004, produkt \"Power "
                         "Supply\": nepoužito, jiný zdroj (bez sériového čísla)")
                         .split('\n'));
        }
    }

    void setting_data() {
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("echoes");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("accepted");

        const auto exchange = [](const char* v, const char* a) {
            return QStringList{"discard", QString("write ") + v, "sleep 100", "read",
                               "discard", QString("write ") + a, "sleep 100", "read"};
        };
        // A failed exchange drops what it may have left behind.
        const auto failed = [&](const char* v, const char* a) {
            return exchange(v, a) << "discard";
        };
        QTest::newRow("zero") << 0 << 0 << QList<int>{0, 0} << exchange("0x00", "0x00") << true;
        QTest::newRow("full scale")
            << 240 << 200 << QList<int>{240, 200} << exchange("0xF0", "0xC8") << true;
        QTest::newRow("typical") << 123 << 150 << QList<int>{123, 150} << exchange("0x7B", "0x96")
                                 << true;
        // The current byte still goes out after a bad voltage echo.
        QTest::newRow("wrong voltage echo")
            << 123 << 150 << QList<int>{124, 150} << failed("0x7B", "0x96") << false;
        QTest::newRow("wrong current echo")
            << 123 << 150 << QList<int>{123, 0} << failed("0x7B", "0x96") << false;
        QTest::newRow("missing voltage echo")
            << 10 << 20 << QList<int>{-1, 20} << failed("0x0A", "0x14") << false;
        QTest::newRow("missing current echo")
            << 10 << 20 << QList<int>{10} << failed("0x0A", "0x14") << false;
        QTest::newRow("silent supply")
            << 10 << 20 << QList<int>{} << failed("0x0A", "0x14") << false;
        // Echoes that arrive swapped are not a match.
        QTest::newRow("swapped echoes")
            << 10 << 20 << QList<int>{20, 10} << failed("0x0A", "0x14") << false;
    }
    void setting() {
        QFETCH(int, voltage);
        QFETCH(int, current);
        QFETCH(QList<int>, echoes);
        QFETCH(QStringList, calls);
        QFETCH(bool, accepted);
        auto script = std::make_shared<BridgeScript>();
        script->reads = replies({0xF1, 0x00});
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->take();
        script->reads = replies(echoes);

        QCOMPARE(link->SendSetting(voltage, current), accepted);
        QCOMPARE(toStringList(script->take()), calls);
        QVERIFY(link->isOpen());  // a failed exchange leaves the link usable
    }

    // A setting that watches the lines reads them inside its waits only (after a byte, before
    // its echo), a poll period after the last read, a poll's or its own; the bytes and the
    // 100 ms from each byte to its echo read stay as they were, and DSR seen there reads no
    // values. Each read is handed on as it came.
    void linesReadInsideTheWaits_data() {
        QTest::addColumn<int>("sincePoll");  // ms from the last poll to the setting; -1: none
        QTest::addColumn<QStringList>("voltageWait");
        QTest::addColumn<QStringList>("currentWait");

        // Due at a wait's end: read just before it, as the next chance comes only after it.
        QTest::newRow("right after a poll") << 0 << QStringList{"sleep 90", "status", "sleep 10"}
                                            << QStringList{"sleep 90", "status", "sleep 10"};
        QTest::newRow("40 ms after a poll") << 40 << QStringList{"sleep 60", "status", "sleep 40"}
                                            << QStringList{"sleep 60", "status", "sleep 40"};
        QTest::newRow("a poll long ago")
            << 250 << QStringList{"status", "sleep 90", "status", "sleep 10"}
            << QStringList{"sleep 90", "status", "sleep 10"};
        QTest::newRow("no poll since the open")
            << -1 << QStringList{"status", "sleep 90", "status", "sleep 10"}
            << QStringList{"sleep 90", "status", "sleep 10"};
    }
    void linesReadInsideTheWaits() {
        QFETCH(int, sincePoll);
        QFETCH(QStringList, voltageWait);
        QFETCH(QStringList, currentWait);
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);
        link->OpenSupply();
        if (sincePoll >= 0) {
            QVERIFY(link->ReadLineStatus());
            script->now += std::chrono::milliseconds(sincePoll);
        }
        script->take();
        script->statuses = {0x30, 0x10};  // the fuse tripped with values waiting, then held
        script->reads = replies({0x7B, 0x96});
        std::vector<std::optional<std::uint16_t>> seen;
        const zdroj::LineWatch watch{
            std::chrono::milliseconds(100),
            [&](std::optional<std::uint16_t> status) { seen.push_back(status); }};

        QVERIFY(link->SendSetting(0x7B, 0x96, watch));

        const QStringList expected = QStringList{"discard", "write 0x7B"} + voltageWait +
                                     QStringList{"read", "discard", "write 0x96"} + currentWait +
                                     QStringList{"read"};
        QCOMPARE(toStringList(script->take()), expected);
        const qsizetype reads = expected.count("status");
        std::vector<std::optional<std::uint16_t>> told = {0x30, 0x10, 0, 0};
        told.resize(std::size_t(reads));
        QCOMPARE(seen, told);
    }

    // The waits' times on the script's clock: each echo read a full wait after its byte, the
    // lines never more than a period apart from the last poll on.
    void linesReadAPeriodApart() {
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->take();
        QVERIFY(link->ReadLineStatus());
        script->now += std::chrono::milliseconds(30);
        script->reads = replies({1, 2, 3, 4, 5, 6});
        const zdroj::LineWatch watch{std::chrono::milliseconds(100),
                                     [](std::optional<std::uint16_t>) {}};
        for (std::uint8_t code = 1; code < 6; code += 2)
            QVERIFY(link->SendSetting(code, code + 1, watch));

        std::optional<std::chrono::microseconds> lastWrite, lastStatus;
        for (std::size_t i = 0; i < script->calls.size(); ++i) {
            const std::string& call = script->calls[i];
            const auto at = script->callTimes[i];
            if (call.rfind("write ", 0) == 0) lastWrite = at;
            if (call == "read" && lastWrite) {
                QVERIFY2(at - *lastWrite >= std::chrono::milliseconds(100), call.c_str());
            }
            if (call == "status") {
                if (lastStatus) QVERIFY(at - *lastStatus <= std::chrono::milliseconds(100));
                lastStatus = at;
            }
        }
        QVERIFY(script->now - *lastStatus <= std::chrono::milliseconds(100));
    }

    // A read of the lines that fails inside a setting counts toward the loss as a failed poll:
    // after 0.9 s of failed polls it makes the second that loses the supply, and the setting
    // stops there; an answered read ends the run of failures.
    void aFailedReadInASettingCountsTowardTheLoss_data() {
        QTest::addColumn<bool>("readInTheSettingFails");
        QTest::addColumn<bool>("lost");
        QTest::newRow("fails") << true << true;
        QTest::newRow("answered") << false << false;
    }
    void aFailedReadInASettingCountsTowardTheLoss() {
        QFETCH(bool, readInTheSettingFails);
        QFETCH(bool, lost);
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->idleStatus = std::nullopt;
        for (int poll = 0; poll < 10; ++poll) {
            QVERIFY(!link->ReadLineStatus());
            script->now += std::chrono::milliseconds(100);
        }
        QVERIFY(!link->supplyLost());
        script->take();
        if (!readInTheSettingFails) script->statuses = {0};
        script->reads = replies({0x7B, 0x96});
        int told = 0;
        const zdroj::LineWatch watch{std::chrono::milliseconds(100),
                                     [&](std::optional<std::uint16_t>) { ++told; }};

        QCOMPARE(link->SendSetting(0x7B, 0x96, watch), !lost);
        QCOMPARE(link->supplyLost(), lost);
        const QStringList calls = toStringList(script->take());
        QCOMPARE(calls.mid(0, 3), (QStringList{"discard", "write 0x7B", "status"}));
        // Lost in the wait: the echo is not read, nothing more is sent.
        if (lost) QCOMPARE(calls.size(), 3);
        QVERIFY(told >= 1);
    }

    void lineStatusIsPassedOnAsItComes() {
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->take();
        script->statuses = {0x30, 0xFF10, std::nullopt};
        QCOMPARE(link->ReadLineStatus(), std::optional<std::uint16_t>(0x30));
        QCOMPARE(link->ReadLineStatus(), std::optional<std::uint16_t>(0xFF10));
        QCOMPARE(link->ReadLineStatus(), std::optional<std::uint16_t>());
        QCOMPARE(toStringList(script->take()), (QStringList{"status", "status", "status"}));
    }

    void actualValues_data() {
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("current");

        QTest::newRow("both") << QList<int>{0x7B, 0x96} << true << 0x7B << 0x96;
        QTest::newRow("largest") << QList<int>{0xFF, 0xFF} << true << 0xFF << 0xFF;
        QTest::newRow("second missing") << QList<int>{0x7B} << false << 0 << 0;
        QTest::newRow("first missing") << QList<int>{-1, 0x96} << false << 0 << 0;
        QTest::newRow("none") << QList<int>{} << false << 0 << 0;
    }
    void actualValues() {
        QFETCH(QList<int>, bytes);
        QFETCH(bool, complete);
        QFETCH(int, voltage);
        QFETCH(int, current);
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->take();
        script->reads = replies(bytes);

        const std::optional<zdroj::Codes> values = link->ReadActualValues();
        // Two reads and nothing written, whatever came; half a pair is dropped with the rest.
        QStringList calls{"read", "read"};
        if (!complete) calls << "discard";
        QCOMPARE(toStringList(script->take()), calls);
        QCOMPARE(values.has_value(), complete);
        if (complete) {
            QCOMPARE(int(values->voltageCode), voltage);
            QCOMPARE(int(values->currentCode), current);
        }
    }

    // Bytes that the supply sent for something else, before or during a Set: the Set is
    // confirmed only by its own echoes, none of them is later read as values, and the next Set
    // works. The codes are 0x7B and 0x96; 0x0C and 0x2D stand for actual values.
    void strayBytes_data() {
        QTest::addColumn<QList<int>>("waiting");       // received before the Set began
        QTest::addColumn<QList<int>>("afterVoltage");  // arriving once the voltage code is out
        QTest::addColumn<QList<int>>("afterCurrent");  // arriving once the current code is out
        QTest::addColumn<QList<int>>("answers");       // what the reads get when nothing waits
        QTest::addColumn<bool>("discardWorks");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("values waiting") << QList<int>{0x0C, 0x2D} << QList<int>{} << QList<int>{}
                                        << QList<int>{0x7B, 0x96} << true << true;
        QTest::newRow("values waiting that equal the codes, supply silent")
            << QList<int>{0x7B, 0x96} << QList<int>{} << QList<int>{} << QList<int>{} << true
            << false;
        QTest::newRow("values before the voltage echo")
            << QList<int>{} << QList<int>{0x0C, 0x2D, 0x7B} << QList<int>{} << QList<int>{0x96}
            << true << false;
        QTest::newRow("values before the current echo")
            << QList<int>{} << QList<int>{} << QList<int>{0x0C, 0x2D, 0x96} << QList<int>{0x7B}
            << true << false;
        QTest::newRow("late echo of the previous Set")
            << QList<int>{0x96} << QList<int>{} << QList<int>{} << QList<int>{0x7B, 0x96} << true
            << true;
        QTest::newRow("late voltage echo in this Set")
            << QList<int>{} << QList<int>{} << QList<int>{0x7B, 0x96} << QList<int>{-1} << true
            << false;
        // Echoes that match prove nothing while what waited from before may still be there.
        QTest::newRow("drop not confirmed") << QList<int>{} << QList<int>{} << QList<int>{}
                                            << QList<int>{0x7B, 0x96} << false << false;
    }
    void strayBytes() {
        QFETCH(QList<int>, waiting);
        QFETCH(QList<int>, afterVoltage);
        QFETCH(QList<int>, afterCurrent);
        QFETCH(QList<int>, answers);
        QFETCH(bool, discardWorks);
        QFETCH(bool, accepted);
        auto script = std::make_shared<BridgeScript>();
        script->reads = replies({0xF1, 0x00});
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->received = bytesOf(waiting);
        script->reads = replies(answers);
        script->discardWorks = discardWorks;
        script->afterWrite = [&](std::uint8_t byte) {
            for (int arriving : byte == 0x7B ? afterVoltage : afterCurrent)
                script->received.push_back(std::uint8_t(arriving));
        };

        QCOMPARE(link->SendSetting(0x7B, 0x96), accepted);

        // Nothing that was left is taken for values, also when the supply then signals DSR.
        script->afterWrite = {};
        script->reads.clear();
        script->discardWorks = true;
        QVERIFY(!link->ReadActualValues());
        QVERIFY(!link->ReadActualValues());
        script->reads = replies({0x7B, 0x96});
        QVERIFY(link->SendSetting(0x7B, 0x96));
        QVERIFY(!link->supplyLost());
    }

    // The bridge tells that its device is gone: the link stops there, in the middle of a Set if
    // need be, and calls nothing but the close from then on.
    void deviceGoneIsALoss_data() {
        QTest::addColumn<QString>("goneAt");
        QTest::addColumn<QStringList>("calls");

        QTest::newRow("poll") << "status" << QStringList{"status"};
        QTest::newRow("voltage write") << "write 0x7B" << QStringList{"discard", "write 0x7B"};
        QTest::newRow("values read") << "read" << QStringList{"read"};
    }
    void deviceGoneIsALoss() {
        QFETCH(QString, goneAt);
        QFETCH(QStringList, calls);
        auto script = std::make_shared<BridgeScript>();
        script->reads = replies({0xF1, 0x00});
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->take();
        script->statuses = {std::nullopt};
        script->afterWrite = [&](std::uint8_t) { script->gone = true; };
        if (goneAt == "status") {
            script->gone = true;
            QVERIFY(!link->ReadLineStatus());
        } else if (goneAt == "read") {
            script->gone = true;
            QVERIFY(!link->ReadActualValues());
        } else {
            QVERIFY(!link->SendSetting(0x7B, 0x96));
        }
        QCOMPARE(toStringList(script->take()), calls);
        QVERIFY(link->supplyLost());
        QCOMPARE(link->loss(), SupplyLoss::DeviceGone);

        QVERIFY(!link->ReadLineStatus());
        QVERIFY(!link->SendSetting(0x7B, 0x96));
        QVERIFY(!link->ReadActualValues());
        QCOMPARE(toStringList(script->take()), QStringList{});
        link.reset();
        QCOMPARE(toStringList(script->take()), QStringList{"close"});
    }

    // Polls 100 ms apart on the script's clock: failures for a second in a row are a loss, and
    // nothing less is.
    void pollsFailingForASecond_data() {
        QTest::addColumn<QString>("polls");  // one letter a poll: a = answered, f = failed
        QTest::addColumn<bool>("lost");

        QTest::newRow("one failed") << "afaaa" << false;
        QTest::newRow("two failed") << "affaa" << false;
        QTest::newRow("ten failed: 0.9 s") << "affffffffff" << false;
        QTest::newRow("eleven failed: 1 s") << "afffffffffff" << true;
        QTest::newRow("an answer between") << "affffffaffffff" << false;
        QTest::newRow("failing from the first poll") << "fffffffffffaaa" << true;
    }
    void pollsFailingForASecond() {
        QFETCH(QString, polls);
        QFETCH(bool, lost);
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);
        link->OpenSupply();
        for (QChar poll : polls) {
            if (link->supplyLost()) break;
            script->statuses = {poll == 'a' ? std::optional<std::uint16_t>(0) : std::nullopt};
            link->ReadLineStatus();
            script->now += std::chrono::milliseconds(100);
        }
        QCOMPARE(link->supplyLost(), lost);
        QCOMPARE(link->loss(), lost ? SupplyLoss::StatusSilent : SupplyLoss::None);
    }

    void closesOnceAndNotAgain() {
        auto script = std::make_shared<BridgeScript>();
        auto link = scriptedLink(script);
        link->OpenSupply();
        script->take();
        link->CloseSupply();
        link->CloseSupply();
        link.reset();
        QCOMPARE(toStringList(script->take()), QStringList{"close"});
        QCOMPARE(script->closes, 1);
    }
};

QTEST_GUILESS_MAIN(SupplyLinkTest)
#include "supply_link_test.moc"
