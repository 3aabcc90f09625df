// A supply that goes away while the program runs, played in-process on the faulty bridge with the
// real event loop and timer: the cable comes out while the window is idle, during a Set, or while
// a "Chyba komunikace" box is open, and the bridge either says the device is gone or only fails.
// Each time, also when the cable goes during the start: exactly one box "PC není spojené se
// zdrojem!!!" with the application title, nothing asked of the bridge after it, the link closed
// once, one line on standard error, exit code 1.
// A poll or two that fail are bad luck, not a loss.
#include <QtTest>

#include "app/zdroj_application.h"
#include "panel/main_window.h"
#include "tests/support/box_watcher.h"
#include "tests/support/faulty_bridge.h"
#include "tests/support/stderr_capture.h"

using zdroj::test::BoxWatcher;
using zdroj::test::FaultLog;
using zdroj::test::FaultRates;
using zdroj::test::faultyLink;
using zdroj::test::StderrCapture;

namespace {

const QString kNotConnected = QString::fromUtf8("PC není spojené se zdrojem!!!");
const QString kChyba = QStringLiteral("Chyba komunikace");
const QString kTitle = QString::fromUtf8("Zdroj 0-30V a 0-2A");

TTestForm* shownWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<TTestForm*>(widget);
        if (form && form->isVisible()) return form;
    }
    return nullptr;
}

// Runs the program on a faulty bridge; `act` is called once the window is up and has polled,
// with the window. Gives up (closing everything) after a while, so a test fails instead of
// hanging.
struct Run {
    std::shared_ptr<FaultLog> log = std::make_shared<FaultLog>();
    BoxWatcher boxes;
    int exitCode = -1;
    int callsAtLossBox = -1;
    bool gaveUp = false;
    std::function<void(const BoxWatcher::Seen&)> onBox;  // the test's own look at each box

    void operator()(FaultRates rates, const std::function<void(TTestForm&)>& act) {
        boxes.onSeen = [this](const BoxWatcher::Seen& box) {
            if (box.text == kNotConnected) callsAtLossBox = log->calls;
            if (onBox) onBox(box);
        };
        bool acted = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            TTestForm* form = shownWindow();
            if (acted || !form || log->polls.empty()) return;
            acted = true;
            act(*form);
        });
        driver.start(10);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            gaveUp = true;
            QApplication::closeAllWindows();
        });
        watchdog.start(20000);
        // The faulty bridge and its clock are the test's thread's.
        exitCode = qobject_cast<ZdrojApplication*>(qApp)->runWithLink(
            [&] { return faultyLink(1, log, rates); }, {},
            zdroj::SupplyModel::Exchanges::OnModelThread);
    }

    // The model's ticks are 100 ms apart on the link's clock too.
    static void tickOnTheVirtualClock(TTestForm& form, const std::shared_ptr<FaultLog>& log) {
        QObject::connect(form.model().findChild<QTimer*>(QStringLiteral("Casovac")),
                         &QTimer::timeout, &form,
                         [log] { log->clock.advance(zdroj::protocol::kPollInterval); });
    }

    int boxesWith(const QString& text) const {
        int count = 0;
        for (const BoxWatcher::Seen& box : boxes.seen) count += box.text == text ? 1 : 0;
        return count;
    }
};

}  // namespace

class SupplyLossTest : public QObject {
    Q_OBJECT

  private slots:
    void cablePulled_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("goneTold");  // the bridge says the device is gone
        QTest::addColumn<int>("chybaBoxes");

        QTest::newRow("idle, device gone") << "idle" << true << 0;
        QTest::newRow("idle, polls fail") << "idle" << false << 0;
        QTest::newRow("during a Set, device gone") << "set" << true << 0;
        // The Set fails before a second of failed polls has passed: its box comes first.
        QTest::newRow("during a Set, calls fail") << "set" << false << 1;
        QTest::newRow("Chyba komunikace open, device gone") << "box" << true << 1;
        QTest::newRow("Chyba komunikace open, polls fail") << "box" << false << 1;
    }
    void cablePulled() {
        QFETCH(QString, when);
        QFETCH(bool, goneTold);
        QFETCH(int, chybaBoxes);
        FaultRates rates = FaultRates::none();
        rates.goneTold = goneTold ? 1000 : 0;
        // A supply that never echoes, so that the Set fails and its box stays open.
        if (when == "box") rates.byteNeverComes = 1000;
        Run run;
        if (when == "box") {
            run.boxes.keepOpen << kChyba;
            run.onBox = [&run](const BoxWatcher::Seen& box) {
                if (box.text == kChyba) run.log->pullCable = true;
            };
        }
        StderrCapture errors;

        run(rates, [&](TTestForm& form) {
            Run::tickOnTheVirtualClock(form, run.log);
            if (when == "idle") run.log->pullCable = true;
            if (when == "set") run.log->pullAfterWrites = run.log->written.size() + 1;
            if (when != "idle") form.ui().Tlacitko->click();
        });

        QVERIFY(!run.gaveUp);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.boxesWith(kChyba), chybaBoxes);
        QCOMPARE(run.boxesWith(kNotConnected), 1);
        const BoxWatcher::Seen& box = run.boxes.seen.back();
        QCOMPARE(box.text, kNotConnected);
        QCOMPARE(box.caption, kTitle);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.otherBoxesVisible, 0);
        // After the loss, the bridge heard only the close.
        QCOMPARE(run.log->calls, run.callsAtLossBox + 1);
        QCOMPARE(run.log->closes, 1);
        const QStringList lost = errors.lines(QStringLiteral("supply_loss_test: "));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(box.detailedText, lost.front());  // the reason, where nobody reads stderr
        QVERIFY2(lost.front().startsWith(QString::fromUtf8("spojení se zdrojem se ztratilo")),
                 qPrintable(lost.front()));
        QCOMPARE(lost.front().contains(QStringLiteral("zmizel")), goneTold);
    }

    // The cable gone as the first start-up byte goes out: the open ends there, and once the
    // loop runs the loss's box comes as at any later moment, then exit code 1.
    void cablePulledDuringTheStart() {
        FaultRates rates = FaultRates::none();
        rates.goneTold = 1000;
        Run run;
        run.log->pullAfterWrites = 1;
        StderrCapture errors;

        run(rates, [](TTestForm&) {});

        QVERIFY(!run.gaveUp);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.boxes.seen.size(), 1);
        QCOMPARE(run.boxesWith(kNotConnected), 1);
        QCOMPARE(run.log->written, std::vector<std::uint8_t>{0xF1});
        QCOMPARE(run.log->calls, run.callsAtLossBox + 1);
        QCOMPARE(run.log->closes, 1);
        const QStringList lost = errors.lines(QStringLiteral("supply_loss_test: "));
        QCOMPARE(lost.size(), 1);
        QVERIFY2(lost.front().contains(QStringLiteral("zmizel")), qPrintable(lost.front()));
    }

    void aFailedPollOrTwoIsBadLuck_data() {
        QTest::addColumn<int>("failedPolls");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void aFailedPollOrTwoIsBadLuck() {
        QFETCH(int, failedPolls);
        Run run;
        StderrCapture errors;
        std::size_t pollsAtFailure = 0;

        run(FaultRates::none(), [&](TTestForm& form) {
            Run::tickOnTheVirtualClock(form, run.log);
            pollsAtFailure = run.log->polls.size();
            run.log->pollsToFail = failedPolls;
            // Once the polls are answered again for a while, the user closes the window.
            auto* closer = new QTimer(&form);
            connect(closer, &QTimer::timeout, &form, [&run, &form, &pollsAtFailure] {
                if (run.log->polls.size() >= pollsAtFailure + 15) form.close();
            });
            closer->start(20);
        });

        QVERIFY(!run.gaveUp);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.boxes.seen.isEmpty());
        int failed = 0;
        for (const zdroj::test::Poll& poll : run.log->polls) failed += poll.status ? 0 : 1;
        QCOMPARE(failed, failedPolls);
        QCOMPARE(run.log->closes, 1);
        QVERIFY(errors.lines(QStringLiteral("supply_loss_test: ")).isEmpty());
    }
};

int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    SupplyLossTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "supply_loss_test.moc"
