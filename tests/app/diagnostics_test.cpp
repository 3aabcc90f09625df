// Why no supply was opened, on standard error: a table of attached devices against the reason the
// programs act on and the lines written, checked as a whole so that a missing or misleading line
// fails; then the real start on such devices, with the box the user sees. And the one line that
// explains a silent alarm.
#include <QtTest>

#include "app/zdroj_application.h"
#include "link/diagnostics.h"
#include "model/texts.h"
#include "tests/support/box_watcher.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/scripted_bridge.h"
#include "tests/support/stderr_capture.h"

using zdroj::DeviceAccess;
using zdroj::FoundDevice;
using zdroj::OpenFailure;
using zdroj::test::BoxWatcher;
using zdroj::test::BridgeScript;
using zdroj::test::ScriptedBridge;
using zdroj::test::StderrCapture;

// QTest::addColumn and QFETCH carry their values as Qt metatypes, so both types are declared here,
// outside any namespace and ahead of the test class that uses them in its tables.
Q_DECLARE_METATYPE(std::vector<FoundDevice>)
Q_DECLARE_METATYPE(OpenFailure)

namespace {

const QString kNotConnected = QString::fromUtf8("PC není spojené se zdrojem!!!");
// Follows the device's own text in the lines for a missing permission; the other reasons are
// expected without it.
const QString kHint = QString::fromUtf8(
    "přístup k němu dává uživateli u počítače pravidlo udev 70-zdroj-power-supply.rules "
    "(README, \"PC není spojené se zdrojem!!!\")");

// Varies only what the rows are about: the ids are fixed at 0403:6001 and the bus at 1. The
// expected lines print bus and address with three digits, so address 8 reads as 001 and 008, also
// in the path /dev/bus/usb/001/008.
FoundDevice device(int address, std::optional<std::string> product, DeviceAccess access,
                   std::string detail = {}) {
    return {0x0403, 0x6001,           1, address, std::move(product), std::nullopt,
            access, std::move(detail)};
}

// An alarm output without any audio device.
class NoAudio : public AlarmOutput {
  public:
    bool isPlaying() const override { return false; }
    bool play() override { return false; }
    // This answer, together with the refused play(), is what makes an alarm write its line about
    // the missing output.
    bool lacksAudioOutput() const override { return true; }
};

// An output that is still opening its stream: it cannot play yet, but may well have a device.
class StillOpening : public NoAudio {
  public:
    // play() is still the inherited refusal, so a request fails here just as with NoAudio; the two
    // classes differ in this answer alone, which shows that a failed play is not enough for the
    // line to be written.
    bool lacksAudioOutput() const override { return false; }
};

}  // namespace

class DiagnosticsTest : public QObject {
    Q_OBJECT

  private slots:
    void devices_data() {
        QTest::addColumn<std::vector<FoundDevice>>("found");
        QTest::addColumn<OpenFailure>("reason");
        QTest::addColumn<QStringList>("lines");

        // Stands first whenever at least one device was found. The row without devices has a
        // single line of its own and no header.
        const QString header = QString::fromUtf8(
            "žádný zdroj s USB produktem \"Power Supply\" se nepodařilo otevřít:");
        const auto line = [](const char* text) { return QString::fromUtf8(text); };
        QTest::newRow("none") << std::vector<FoundDevice>{} << OpenFailure::NoFtdiDevice
                              << QStringList{line("žádný zdroj se nepodařilo otevřít: není "
                                                  "připojené žádné zařízení FTDI (0403:6001, "
                                                  "6010, 6011, 6014 ani 6015)")};
        // NotTried has two meanings, told apart by the product string: here it was read and
        // differs, which gives OtherProduct; in the row where it could not be read the reason is
        // Failed.
        QTest::newRow("another product string")
            << std::vector<FoundDevice>{device(7, "FT232R USB UART", DeviceAccess::NotTried)}
            << OpenFailure::OtherProduct
            << QStringList{header, line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 007, "
                                        "produkt \"FT232R USB UART\": nepoužito, popis produktu "
                                        "není \"Power Supply\"")};
        QTest::newRow("the supply, no permission")
            << std::vector<FoundDevice>{device(8, "Power Supply", DeviceAccess::NoPermission)}
            << OpenFailure::NoPermission
            << QStringList{header, line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 008, "
                                        "produkt \"Power Supply\": nepoužito, chybí oprávnění k "
                                        "/dev/bus/usb/001/008; ") +
                                       kHint};
        // A product that cannot be read for want of permission still gives NoPermission, so the
        // user gets the udev hint even though nothing proves that the device is the supply.
        QTest::newRow("no permission, product unreadable")
            << std::vector<FoundDevice>{device(9, std::nullopt, DeviceAccess::NoPermission)}
            << OpenFailure::NoPermission
            << QStringList{header, line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 009, "
                                        "popis produktu nečitelný (bez oprávnění): nepoužito, "
                                        "chybí oprávnění k /dev/bus/usb/001/009; ") +
                                       kHint};
        // The detail ends the line in brackets. The later rows for a device in use pass no detail,
        // and their lines end without empty brackets.
        QTest::newRow("the supply, in use")
            << std::vector<FoundDevice>{device(10, "Power Supply", DeviceAccess::InUse,
                                               "unable to claim usb device")}
            << OpenFailure::InUse
            << QStringList{header, line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 010, "
                                        "produkt \"Power Supply\": nepoužito, používá ho jiný "
                                        "program (unable to claim usb device)")};
        // Here the detail explains the unreadable product, so it stands beside the product and not
        // at the end of the line.
        QTest::newRow("product string unreadable")
            << std::vector<FoundDevice>{device(11, std::nullopt, DeviceAccess::NotTried,
                                               "LIBUSB_ERROR_PIPE")}
            << OpenFailure::Failed
            << QStringList{header, line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 011, "
                                        "popis produktu nečitelný (LIBUSB_ERROR_PIPE): nepoužito, "
                                        "popis produktu se nedal přečíst")};
        // As the D2XX driver lists a device another process has open: without its strings.
        QTest::newRow("in use, its strings not given")
            << std::vector<FoundDevice>{device(0, std::nullopt, DeviceAccess::InUse)}
            << OpenFailure::InUse
            << QStringList{header, line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 000, "
                                        "popis produktu nečitelný: nepoužito, používá ho jiný "
                                        "program")};
        // The supply held by another program tells more than a stranger beside it.
        QTest::newRow("a stranger and the supply in use")
            << std::vector<FoundDevice>{device(7, "FT232R USB UART", DeviceAccess::NotTried),
                                        device(10, "Power Supply", DeviceAccess::InUse)}
            << OpenFailure::InUse
            << QStringList{header,
                           line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 007, produkt "
                                "\"FT232R USB UART\": nepoužito, popis produktu není \"Power "
                                "Supply\""),
                           line("zařízení FTDI 0403:6001 na sběrnici 001, číslo 010, produkt "
                                "\"Power Supply\": nepoužito, používá ho jiný program")};
    }
    void devices() {
        QFETCH(std::vector<FoundDevice>, found);
        QFETCH(OpenFailure, reason);
        QFETCH(QStringList, lines);
        // The reason and the lines are worked out separately from the same list, so each row
        // checks that they agree about the devices.
        QCOMPARE(zdroj::openFailureReason(found, "Power Supply"), reason);
        QCOMPARE(zdroj::texts::openDiagnostics(found, "Power Supply"), lines);
    }

    // The real start on such devices: the same lines on standard error and in the box's details,
    // the reason on the exception, the box's text unchanged; with the supply there, no line and
    // no box.
    void startWritesTheLines_data() {
        // The rows are fewer than in devices(), which already pins the wording; these check that
        // the start passes the lines on.
        QTest::addColumn<std::vector<FoundDevice>>("found");
        QTest::addColumn<bool>("opens");
        QTest::newRow("none") << std::vector<FoundDevice>{} << false;
        QTest::newRow("another product string")
            << std::vector<FoundDevice>{device(7, "FT232R USB UART", DeviceAccess::NotTried)}
            << false;
        QTest::newRow("the supply, no permission")
            << std::vector<FoundDevice>{device(8, "Power Supply", DeviceAccess::NoPermission)}
            << false;
        QTest::newRow("the supply")
            << std::vector<FoundDevice>{device(8, "Power Supply", DeviceAccess::Opened)} << true;
    }
    void startWritesTheLines() {
        QFETCH(std::vector<FoundDevice>, found);
        QFETCH(bool, opens);
        // The script is shared: the bridge made inside run() and the one made for the second open
        // below both follow it, so both meet the same devices.
        auto script = std::make_shared<BridgeScript>();
        script->opens = opens;
        script->devicesFound = found;
        BoxWatcher boxes;
        // When the supply opens, run() returns only after its window is closed, so without this
        // timer that row would hang. Message boxes are passed over and left to the BoxWatcher.
        QTimer closer;  // closes the window once it is up
        connect(&closer, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && !qobject_cast<QMessageBox*>(widget)) widget->close();
        });
        closer.start(20);
        StderrCapture errors;

        // The application object is the one made in main(); the cast would give null under a plain
        // QApplication.
        const int exitCode = qobject_cast<ZdrojApplication*>(qApp)->run(
            zdroj::options::Supply::Real, [&](const zdroj::options::ProgramOptions&) {
                return std::make_unique<ScriptedBridge>(script);
            });

        const QStringList written = errors.lines(QStringLiteral("diagnostics_test: "));
        if (opens) {
            QCOMPARE(exitCode, 0);
            QVERIFY(boxes.seen.isEmpty());
            QCOMPARE(written, QStringList{});
            return;
        }
        QCOMPARE(exitCode, 1);
        // The expected lines come from the same function that devices() checks word for word, so a
        // failure here alone points to the start, not to the texts.
        QCOMPARE(written, zdroj::texts::openDiagnostics(found, "Power Supply"));
        // The count is checked before front() is used, because front() on an empty list is
        // undefined.
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.front().text, kNotConnected);
        QCOMPARE(boxes.seen.front().caption, QString::fromUtf8("Zdroj 0-30V a 0-2A"));
        QCOMPARE(boxes.seen.front().detailedText, written.join(QLatin1Char('\n')));
        // run() turns the failure into an exit code, so the exception itself is looked at by
        // opening a link directly on the same script.
        try {
            zdroj::SupplyLink link(std::make_unique<ScriptedBridge>(script));
            link.OpenSupply();
            QFAIL("the open must fail");
        } catch (const zdroj::SupplyError& failure) {
            QCOMPARE(failure.reason(), zdroj::openFailureReason(found, "Power Supply"));
            QCOMPARE(failure.devicesFound().size(), found.size());
        }
    }

    // Without the bridge's driver no device was looked for: its own line, not "no FTDI device",
    // then the same box with that line in its details.
    void missingDriverIsToldAsSuch() {
        auto script = std::make_shared<BridgeScript>();
        script->opens = false;
        // With opens false alone the failure would be NoFtdiDevice; this flag is what turns it
        // into DriverMissing.
        script->driverMissing = true;
        BoxWatcher boxes;
        StderrCapture errors;
        const int exitCode = qobject_cast<ZdrojApplication*>(qApp)->run(
            zdroj::options::Supply::Real, [&](const zdroj::options::ProgramOptions&) {
                return std::make_unique<ScriptedBridge>(script);
            });
        QCOMPARE(exitCode, 1);
        // The list is compared whole, so the driver's line must be the only one: neither the
        // header nor the line about no FTDI device may join it.
        QCOMPARE(errors.lines(QStringLiteral("diagnostics_test: ")),
                 QStringList{QString::fromUtf8("ovladač FTD2XX.DLL není nainstalovaný")});
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.front().text, kNotConnected);
        QCOMPARE(boxes.seen.front().detailedText,
                 QString::fromUtf8("ovladač FTD2XX.DLL není nainstalovaný"));
        try {
            zdroj::SupplyLink link(std::make_unique<ScriptedBridge>(script));
            link.setWantedSerial("ZD1");  // not "not found": nothing could be looked at
            link.OpenSupply();
            QFAIL("the open must fail");
        } catch (const zdroj::SupplyError& failure) {
            QCOMPARE(failure.reason(), OpenFailure::DriverMissing);
            // Even with a serial asked for and an empty device list, the driver's line stays
            // alone; a second line about the serial would make this 2.
            QCOMPARE(zdroj::texts::openFailureLines({}, failure.reason(), "ZD1").size(), 1);
        }
    }

    // Without an audio output the alarm says so once in the whole run, however often it is asked
    // for and by however many alarms.
    void silentAlarmIsToldOnce() {
        StderrCapture errors;
        // This alarm has to come before the NoAudio ones. The line is written once in a run, so
        // after them its absence would prove nothing about an output that is still opening.
        Alarm opening(std::make_unique<StillOpening>());
        QVERIFY(!opening.request());
        QVERIFY2(errors.lines(QStringLiteral("diagnostics_test: ")).isEmpty(),
                 "an output still opening is not reported as missing");
        Alarm first(std::make_unique<NoAudio>());
        Alarm second(std::make_unique<NoAudio>());
        // Three rounds over two alarms make six requests. Each one must report failure, while the
        // line appears once, so the memory of having told it cannot belong to a single alarm.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!first.request());
            QVERIFY(!second.request());
        }
        // Because the line is told once in the whole run, a test placed earlier that made an alarm
        // without an output ask for sound would use it up and leave this list empty.
        QCOMPARE(errors.lines(QStringLiteral("diagnostics_test: ")),
                 QStringList{QString::fromUtf8("žádný zvukový výstup nemůže přehrát alarm")});
    }
};

int main(int argc, char** argv) {
    // Written out instead of a QTEST_MAIN, which would create a plain QApplication; the tests need
    // qApp to be a ZdrojApplication, and it must exist before any of them runs.
    ZdrojApplication application(argc, argv);
    DiagnosticsTest test;
    // The result is the number of failed tests, so the process ends with 0 only when all of them
    // pass.
    return QTest::qExec(&test, argc, argv);
}
#include "diagnostics_test.moc"
