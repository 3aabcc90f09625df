// A list on the real FTDI bridge (libftdi1, libusb) and the emulated FT232R, its exchanges on
// the link's own thread: the settings on the wire in order at their planned times with the polls
// going on meanwhile, the end state sent; a trip stops it (or not, as the list says); the
// supply pulled ends it and nothing of it follows the return; a close sends the end state.
#include <QtTest>

#include <atomic>
#include <thread>

#include "link/ftdi_bridge.h"
#include "link/supply_link.h"
#include "model/supply_model.h"
#include "tests/support/emulated_usb.h"

using namespace std::chrono_literals;
using zdroj::Codes;
using zdroj::Refusal;
using zdroj::SequenceList;
using zdroj::SequenceOnTrip;
using zdroj::SequenceOutcome;
using zdroj::SupplyModel;
using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiChip;
using zdroj::test::UsbDevice;

Q_DECLARE_METATYPE(SequenceOnTrip)
Q_DECLARE_METATYPE(SequenceOutcome)

namespace {

const char kStarter = 'S';

// A model on the FTDI bridge, opened and polling, the start-up's bytes taken.
struct UsbList {
    UsbList(UsbDevice& supply, bool rideOut) {
        model = std::make_unique<SupplyModel>(
            std::make_unique<zdroj::SupplyLink>(std::make_unique<zdroj::FtdiBridge>()));
        model->rideOutLoss(rideOut);
        QObject::connect(model.get(), &SupplyModel::sequenceEnded,
                         [this](SequenceOutcome o) { outcome = o; });
        QObject::connect(
            model.get(), &SupplyModel::sequenceStepStarted,
            [this](std::size_t, long long, qint64, qint64 late) { lateMicros.push_back(late); });
        model->open();
        model->start();
        supply.chip().takeWire();
        supply.chip().takeWritten();
    }
    // Starts `list`; its planned start on the steady clock, taken just before.
    FtdiChip::Clock::time_point start(const SequenceList& list) {
        const auto started = FtdiChip::Clock::now();
        if (model->startSequence(&kStarter, list, "test") != Refusal::None) return {};
        return started;
    }

    // Runs the event loop as the programs do until the list ends: QTest::qWait sleeps up to
    // 10 ms between its passes, which would make the steps that late.
    bool runUntilEnded(std::chrono::milliseconds atMost) {
        if (outcome) return true;
        QEventLoop loop;
        QObject::connect(model.get(), &SupplyModel::sequenceEnded, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(atMost, &loop, &QEventLoop::quit);
        loop.exec();
        return outcome.has_value();
    }

    std::unique_ptr<SupplyModel> model;
    std::optional<SequenceOutcome> outcome;
    std::vector<qint64> lateMicros;
};

// Five steps of 250 ms: 1.0 V / 0.10 A, 2.0 V / 0.20 A, ...
SequenceList fiveSteps(long long rounds, SequenceOnTrip onTrip = SequenceOnTrip::Stop) {
    SequenceList list;
    for (std::uint8_t k = 1; k <= 5; ++k)
        list.steps.push_back({{std::uint8_t(10 * k), std::uint8_t(10 * k)}, 250ms});
    list.count = rounds;
    list.onTrip = onTrip;
    return list;
}

QString bytesOf(const std::vector<FtdiChip::Written>& written) {
    QStringList bytes;
    for (const FtdiChip::Written& w : written) bytes << QString::number(w.byte);
    return bytes.join(' ');
}

QString settingsOf(const SequenceList& list, int steps, bool endState) {
    QStringList bytes;
    for (int n = 0; n < steps; ++n) {
        const Codes codes = list.steps[std::size_t(n) % list.steps.size()].codes;
        bytes << QString::number(codes.voltageCode) << QString::number(codes.currentCode);
    }
    if (endState)
        bytes << "0"
              << "0";
    return bytes.join(' ');
}

// Raises CTS on a thread of its own as soon as the chip has `bytes` more than now.
class TripAfter {
  public:
    TripAfter(UsbDevice& supply, std::size_t bytes)
        : thread_([&supply, target = supply.chip().bytesWrittenInAll() + bytes, this] {
              const auto giveUp = std::chrono::steady_clock::now() + 20s;
              while (supply.chip().bytesWrittenInAll() < target && !stop_ &&
                     std::chrono::steady_clock::now() < giveUp)
                  std::this_thread::sleep_for(100us);
              supply.chip().setFuseTripped(true);
          }) {}
    ~TripAfter() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

class SequenceUsbTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { usb_ = std::make_unique<EmulatedUsb>(); }
    void cleanup() { usb_.reset(); }

    // 5 steps × 3 rounds: 15 settings in order, then 0 V / 0 A at the planned end; each step's
    // first byte on the wire at its plan (the figure itself is the bench's: here only a bound a
    // loaded machine keeps), and the polls go on meanwhile.
    void stepsOnTheirPlannedTimes() {
        UsbDevice& supply = usb_->plug();
        UsbList line(supply, false);
        const SequenceList list = fiveSteps(3);
        bool valuesReadWhileRunning = false;
        // Offered as each step's setting ends: a setting's own drop before each byte would take
        // values offered earlier.
        QObject::connect(line.model.get(), &SupplyModel::settingDone, [&] {
            if (line.model->sequenceRunning()) supply.chip().offerValues(77, 66);
        });
        QObject::connect(line.model.get(), &SupplyModel::reportedChanged, [&](Codes codes) {
            if (codes == Codes{77, 66}) valuesReadWhileRunning = line.model->sequenceRunning();
        });
        const auto started = line.start(list);
        QVERIFY(line.model->sequenceRunning());
        QVERIFY(line.runUntilEnded(15s));
        QCOMPARE(*line.outcome, SequenceOutcome::Completed);
        QTest::qWait(300);
        const std::vector<FtdiChip::Written> written = supply.chip().takeWrittenWithTimes();
        QCOMPARE(bytesOf(written), settingsOf(list, 15, true));

        qint64 worst = 0;
        for (int n = 0; n <= 15; ++n) {
            // The end state is planned at the end of the last dwell.
            const auto planned = started + n * 250ms;
            const qint64 late = std::chrono::duration_cast<std::chrono::microseconds>(
                                    written[std::size_t(2 * n)].at - planned)
                                    .count();
            QVERIFY2(late >= 0, qPrintable(QString("step %1: %2 µs early").arg(n).arg(-late)));
            worst = std::max(worst, late);
        }
        qInfo("the latest first byte: %lld µs after its plan", worst);
        QVERIFY2(worst < 50000, qPrintable(QString::number(worst)));
        QCOMPARE(line.lateMicros.size(), std::size_t(15));
        QCOMPARE(line.model->sequenceStepsDone(), 15);

        // The polls went on: values offered during the list were read (only a poll reads them).
        QVERIFY(valuesReadWhileRunning);
    }

    // CTS raised as step 3's bytes reach the chip: with Stop the list ends there and 0 V / 0 A
    // follows; with Continue every step goes out.
    void aTripAtTheThirdStep_data() {
        QTest::addColumn<SequenceOnTrip>("onTrip");
        QTest::addColumn<SequenceOutcome>("outcome");
        QTest::addColumn<int>("stepsSent");
        QTest::newRow("stop") << SequenceOnTrip::Stop << SequenceOutcome::Tripped << 3;
        QTest::newRow("continue") << SequenceOnTrip::Continue << SequenceOutcome::Completed << 5;
    }
    void aTripAtTheThirdStep() {
        QFETCH(SequenceOnTrip, onTrip);
        QFETCH(SequenceOutcome, outcome);
        QFETCH(int, stepsSent);
        UsbDevice& supply = usb_->plug();
        UsbList line(supply, false);
        const SequenceList list = fiveSteps(1, onTrip);
        std::optional<TripAfter> trip;
        trip.emplace(supply, 5);  // step 3's voltage byte
        QVERIFY(line.start(list) != FtdiChip::Clock::time_point{});
        QVERIFY(line.runUntilEnded(10s));
        QCOMPARE(*line.outcome, outcome);
        QVERIFY(line.model->fuseTripped());
        QTest::qWait(600);  // nothing more goes out
        QCOMPARE(bytesOf(supply.chip().takeWrittenWithTimes()), settingsOf(list, stepsSent, true));
    }

    // The cable pulled after the second step: the list ends Lost with nothing sent; the supply
    // plugged back gets the start-up exchange and polls only, the list's time long past.
    void theSupplyPulledMidList() {
        UsbDevice* supply = &usb_->plug();
        UsbList line(*supply, true);
        bool returned = false;
        QObject::connect(line.model.get(), &SupplyModel::returned, [&] { returned = true; });
        const SequenceList list = fiveSteps(1);
        QVERIFY(line.start(list) != FtdiChip::Clock::time_point{});
        QTRY_VERIFY_WITH_TIMEOUT(supply->chip().bytesWrittenInAll() >= 2 + 4, 5000);
        usb_->unplug(*supply);
        QTRY_VERIFY_WITH_TIMEOUT(line.outcome.has_value(), 5000);
        QCOMPARE(*line.outcome, SequenceOutcome::Lost);
        QVERIFY(!line.model->sequenceRunning());
        QCOMPARE(bytesOf(supply->chip().takeWrittenWithTimes()), settingsOf(list, 2, false));

        supply = &usb_->plugAgain(*supply);
        QTRY_VERIFY_WITH_TIMEOUT(returned, 5000);
        QTest::qWait(1500);  // past the list's planned end
        QCOMPARE(bytesOf(supply->chip().takeWrittenWithTimes()), QString("241 0"));
        QCOMPARE(line.lateMicros.size(), std::size_t(2));
    }

    // A close mid-list (SIGTERM's path): the end state goes out before the bridge closes, and
    // the close waits for nothing else.
    void aCloseSendsTheEndState() {
        UsbDevice& supply = usb_->plug();
        UsbList line(supply, false);
        const SequenceList list = fiveSteps(1);
        QVERIFY(line.start(list) != FtdiChip::Clock::time_point{});
        QTRY_VERIFY_WITH_TIMEOUT(line.lateMicros.size() == 2, 5000);
        QElapsedTimer closing;
        closing.start();
        line.model->close();
        const qint64 took = closing.elapsed();
        qInfo("the close with the end state: %lld ms", took);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(line.outcome, SequenceOutcome::Closed);
        QCOMPARE(bytesOf(supply.chip().takeWrittenWithTimes()), settingsOf(list, 2, true));
        QCOMPARE(supply.openHandles(usb_->rootDir()), 0);
    }

  private:
    std::unique_ptr<EmulatedUsb> usb_;
};

QTEST_GUILESS_MAIN(SequenceUsbTest)
#include "sequence_usb_test.moc"
