// The model on the real FTDI bridge (libftdi1, libusb) and the emulated FT232R, its exchanges on
// the link's own thread: a trip during a flood of settings is told before the setting under way
// ends, and a supply unplugged and plugged back is ridden out (told lost once, settings Lost
// while it is away, told returned with nothing sent but the start-up exchange, settings
// confirmed after), twice in a row, and a close while it is looked for.
#include <QtTest>

#include <atomic>
#include <thread>

#include "link/ftdi_bridge.h"
#include "link/supply_link.h"
#include "model/supply_model.h"
#include "tests/support/emulated_usb.h"

using namespace std::chrono_literals;
using zdroj::Codes;
using zdroj::SettingResult;
using zdroj::SupplyModel;
using zdroj::test::EmulatedUsb;
using zdroj::test::UsbDevice;

namespace {

const char kSource = 'S';

// A model on the FTDI bridge, opened and polling, with what it told in order.
struct UsbModel {
    explicit UsbModel(bool rideOut) {
        model = std::make_unique<SupplyModel>(
            std::make_unique<zdroj::SupplyLink>(std::make_unique<zdroj::FtdiBridge>()));
        model->rideOutLoss(rideOut);
        QObject::connect(model.get(), &SupplyModel::lost, [this] { told << "lost"; });
        QObject::connect(model.get(), &SupplyModel::returned, [this](qint64 gapMs) {
            told << "returned";
            gapsMs << gapMs;
            // The state is unknown on the return until the supply reports.
            stateKnownOnReturn = model->readouts() || model->reported() || model->programmed() ||
                                 model->fuseTripped();
        });
        QObject::connect(model.get(), &SupplyModel::fuseChanged,
                         [this](bool tripped) { told << (tripped ? "tripped" : "holds"); });
        QObject::connect(model.get(), &SupplyModel::settingDone, [this](Codes, SettingResult r) {
            told << (r == SettingResult::Confirmed ? "confirmed"
                     : r == SettingResult::Lost    ? "setting lost"
                                                   : "failed");
        });
        model->open();
        model->start();
    }
    // The setting's result, once it ended.
    std::optional<SettingResult> set(Codes codes) {
        std::optional<SettingResult> result;
        model->requestSetting(&kSource, codes, [&](SettingResult r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000)) return std::nullopt;
        return result;
    }

    std::unique_ptr<SupplyModel> model;
    QStringList told;
    QList<qint64> gapsMs;
    bool stateKnownOnReturn = false;
};

// The wire's events (bytes as hex, "S" for a modem-status poll) since the last take.
QStringList wireOf(UsbDevice& device) {
    QStringList out;
    for (const std::string& event : device.chip().takeWire()) out << QString::fromStdString(event);
    return out;
}

}  // namespace

class SupplyModelUsbTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { usb_ = std::make_unique<EmulatedUsb>(); }
    void cleanup() { usb_.reset(); }

    // CTS raised as the voltage byte of the fourth setting of a flood reaches the chip: the trip
    // is told before that setting ends, from the lines read inside its waits.
    void aTripDuringAFloodIsToldBeforeTheSettingEnds() {
        UsbDevice& supply = usb_->plug();
        UsbModel line(false);
        std::atomic<bool> raised = false;
        std::thread raiser;
        int done = 0;
        QObject::connect(line.model.get(), &SupplyModel::settingDone, [&] {
            if (++done != 3) return;
            // No byte goes out between two settings: the next one is the fourth's voltage.
            const std::size_t before = supply.chip().bytesWrittenInAll();
            raiser = std::thread([&supply, &raised, before] {
                const auto giveUp = std::chrono::steady_clock::now() + 10s;
                while (supply.chip().bytesWrittenInAll() == before &&
                       std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(100us);
                supply.chip().setFuseTripped(true);
                raised = true;
            });
        });
        for (int i = 0; i < 8; ++i) line.model->requestSetting(&kSource, {std::uint8_t(i), 10});

        QTRY_COMPARE_WITH_TIMEOUT(done, 8, 20000);
        raiser.join();
        QVERIFY(raised);
        const qsizetype tripped = line.told.indexOf("tripped");
        QVERIFY2(tripped >= 0, qPrintable(line.told.join(' ')));
        QCOMPARE(line.told.mid(0, tripped).count("confirmed"), 3);
        QVERIFY(line.model->fuseTripped());
    }

    // Unplugged and plugged back, twice: lost once each time, settings Lost while it is away,
    // returned with its state unknown, nothing on the wire from the return but the start-up
    // exchange and polls, and a setting after it confirmed.
    void aReplugIsRiddenOut() {
        UsbDevice* supply = &usb_->plug();
        UsbModel line(true);
        QCOMPARE(line.set({120, 50}), SettingResult::Confirmed);
        supply->chip().setFuseTripped(true);
        QTRY_VERIFY(line.model->fuseTripped());

        for (int replug = 1; replug <= 2; ++replug) {
            line.told.clear();
            usb_->unplug(*supply);
            QTRY_COMPARE_WITH_TIMEOUT(line.told, QStringList{"lost"}, 5000);
            QVERIFY(line.model->supplyLost());
            QCOMPARE(line.set({60, 50}), SettingResult::Lost);
            QTest::qWait(1500);  // looked for while away, and not found
            QCOMPARE(line.told, (QStringList{"lost", "setting lost"}));

            supply = &usb_->plugAgain(*supply);
            QTRY_VERIFY_WITH_TIMEOUT(line.told.contains("returned"), 5000);
            QVERIFY(!line.model->supplyLost());
            QVERIFY(!line.stateKnownOnReturn);
            // The fuse that was tripped before the first loss is told as not known to be.
            if (replug == 1) QCOMPARE(line.told.mid(2, 2), (QStringList{"holds", "returned"}));
            QTest::qWait(300);  // polls go on; nothing else is sent
            QStringList wire = wireOf(*supply);
            QCOMPARE(wire.mid(0, 2), (QStringList{"F1", "00"}));
            QVERIFY2(wire.mid(2).count("S") == wire.size() - 2, qPrintable(wire.join(' ')));
            QVERIFY(wire.size() > 2);

            QCOMPARE(line.set({std::uint8_t(70 + replug), 50}), SettingResult::Confirmed);
            wire = wireOf(*supply);
            wire.removeAll("S");
            QCOMPARE(wire, (QStringList{QString::number(70 + replug, 16).toUpper(), "32"}));
            QCOMPARE(line.model->programmed(), (Codes{std::uint8_t(70 + replug), 50}));
            QCOMPARE(line.told.count("lost"), 1);
        }
        qInfo("gaps from the loss to the return: %s ms",
              qPrintable(QString::number(line.gapsMs[0]) + ", " + QString::number(line.gapsMs[1])));
        line.model->close();
        QCOMPARE(supply->openHandles(usb_->rootDir()), 0);
    }

    // Without rideOutLoss the loss is for good: nothing is looked for, the bridge is left to
    // the close.
    void withoutRidingOutALossIsForGood() {
        UsbDevice& supply = usb_->plug();
        UsbModel line(false);
        usb_->unplug(supply);
        QTRY_COMPARE_WITH_TIMEOUT(line.told, QStringList{"lost"}, 5000);
        UsbDevice& back = usb_->plugAgain(supply);
        QTest::qWait(2500);
        QCOMPARE(line.told, QStringList{"lost"});
        QCOMPARE(back.claims(), 0);
        QVERIFY(line.model->supplyLost());
    }

    // A setting asked for while a look is opening the supply back (slowly) ends Lost at once:
    // the model's line does not wait for the look, which then ends in the return.
    void aSettingDuringALookIsLostAtOnce() {
        UsbDevice& supply = usb_->plug();
        UsbModel line(true);
        usb_->unplug(supply);
        QTRY_COMPARE_WITH_TIMEOUT(line.told, QStringList{"lost"}, 5000);
        UsbDevice& back = usb_->plugAgain(supply);
        back.setControlDelay(150ms);
        QTRY_VERIFY_WITH_TIMEOUT(back.chip().resets() > 0, 5000);

        std::optional<SettingResult> result;
        line.model->requestSetting(&kSource, {10, 10}, [&](SettingResult r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(line.told.contains("returned"), 10000);
        QCOMPARE(result, SettingResult::Lost);
        QCOMPARE(line.told, (QStringList{"lost", "setting lost", "returned"}));
    }

    // A close while the supply is looked for, with a look under way on a supply that opens
    // slowly: it ends that look and starts none after it, tells nothing, and holds nothing of
    // the supply.
    void closeWhileLooking() {
        UsbDevice& supply = usb_->plug();
        UsbModel line(true);
        usb_->unplug(supply);
        QTRY_COMPARE_WITH_TIMEOUT(line.told, QStringList{"lost"}, 5000);
        UsbDevice& back = usb_->plugAgain(supply);
        back.setControlDelay(150ms);                               // an open takes seconds
        QTRY_VERIFY_WITH_TIMEOUT(back.chip().resets() > 0, 5000);  // the look is opening it

        QElapsedTimer closing;
        closing.start();
        line.model->close();
        qInfo("close during a look: %lld ms", closing.elapsed());
        const int claims = back.claims();
        QTest::qWait(2500);
        QCOMPARE(line.told, QStringList{"lost"});
        QCOMPARE(back.claims(), claims);
        QCOMPARE(back.openHandles(usb_->rootDir()), 0);
        QCOMPARE(supply.openHandles(usb_->rootDir()), 0);
    }

  private:
    std::unique_ptr<EmulatedUsb> usb_;
};

QTEST_GUILESS_MAIN(SupplyModelUsbTest)
#include "supply_model_usb_test.moc"
