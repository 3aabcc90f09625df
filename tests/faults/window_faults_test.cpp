// The window over a bridge with bad luck of every kind, over a few hundred seeded scenarios of
// bar moves, Set presses and ticks: it keeps serving events, each event stays within the time
// its link calls may take, the readouts show only texts made from bytes that really arrived, and
// a failed Set always shows "Chyba komunikace".
#include <QScrollBar>
#include <QtTest>

#include "panel/main_window.h"
#include "panel/readout_format.h"
#include "tests/support/box_watcher.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/faulty_bridge.h"

using zdroj::SupplyError;
using zdroj::test::BoxWatcher;
using zdroj::test::FaultLog;
using zdroj::test::faultyLink;
using zdroj::test::milliseconds;
namespace bound = zdroj::test::bound;

namespace {

constexpr std::uint32_t kScenarios = 200;
constexpr int kEventsPerScenario = 30;

struct Seen {
    int openFailures = 0;
    int setsAccepted = 0;
    int setsRefused = 0;
    int readoutsFromTicks = 0;
    int alarms = 0;
};

#define EXPECT(condition, what)                                      \
    do {                                                             \
        if (!(condition))                                            \
            QFAIL(qPrintable(QStringLiteral("seed %1, event %2: %3") \
                                 .arg(seed)                          \
                                 .arg(event)                         \
                                 .arg(QString::fromUtf8(what))));    \
    } while (false)

}  // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void scenarios() {
        Seen seen;
        for (std::uint32_t seed = 1; seed <= kScenarios; ++seed) {
            runScenario(seed, seen);
            if (QTest::currentTestFailed()) return;
        }
        qInfo("open failures %d, sets accepted %d refused %d, readouts from ticks %d, alarms %d",
              seen.openFailures, seen.setsAccepted, seen.setsRefused, seen.readoutsFromTicks,
              seen.alarms);
        QVERIFY(seen.openFailures > 0);
        QVERIFY(seen.setsAccepted > 0);
        QVERIFY(seen.setsRefused > 0);
        QVERIFY(seen.readoutsFromTicks > 0);
        QVERIFY(seen.alarms > 0);
    }

  private:
    void runScenario(std::uint32_t seed, Seen& seen) {
        int event = 0;
        auto log = std::make_shared<FaultLog>();
        auto alarm = std::make_shared<zdroj::test::AlarmRequests>();
        std::unique_ptr<TTestForm> form;
        try {
            form = std::make_unique<TTestForm>(faultyLink(seed, log),
                                               zdroj::test::countedAlarm(alarm));
        } catch (const SupplyError& failure) {
            ++seen.openFailures;
            EXPECT(QString::fromUtf8(failure.what()) ==
                       QString::fromUtf8("PC není spojené se zdrojem!!!"),
                   "open failure message");
            return;
        }
        // The scenario makes the ticks itself, so every bridge call belongs to one event.
        form->findChild<QTimer*>(QStringLiteral("Casovac"))->stop();
        form->show();
        BoxWatcher boxes;
        std::mt19937 choose(seed * 104729u + 3u);
        const Ui::TTestForm& ui = form->ui();
        const auto voltageText = [&](int code) {
            return FormatVoltage(code, ui.sbVolt->maximum(), form->locale());
        };
        const auto currentText = [&](int code) {
            return FormatCurrent(code, ui.sbAmper->maximum(), form->locale());
        };

        for (event = 1; event <= kEventsPerScenario; ++event) {
            const QString voltageBefore = ui.VoltAkt->text();
            const QString currentBefore = ui.AmperAkt->text();
            const std::size_t readsBefore = log->reads.size();
            const std::size_t statusesBefore = log->statuses.size();
            const qsizetype boxesBefore = boxes.seen.size();
            const milliseconds start = log->clock.now;
            const int alarmsBefore = alarm->count;

            switch (choose() % 4) {
                case 0:
                    ui.sbVolt->setValue(static_cast<int>(choose() % 241));
                    break;
                case 1:
                    ui.sbAmper->setValue(static_cast<int>(choose() % 201));
                    break;
                case 2: {
                    const int voltage = ui.sbVolt->value();
                    const int current = ui.sbAmper->value();
                    ui.Tlacitko->click();
                    EXPECT(log->clock.now - start <= bound::kSetting, "a Set overran");
                    EXPECT(log->reads.size() == readsBefore + 2, "a Set did not read two echoes");
                    const bool echoed = log->reads[readsBefore] == voltage &&
                                        log->reads[readsBefore + 1] == current;
                    if (echoed) {
                        ++seen.setsAccepted;
                        EXPECT(boxes.seen.size() == boxesBefore, "a box after a good Set");
                        EXPECT(ui.VoltAkt->text() == voltageText(voltage) &&
                                   ui.AmperAkt->text() == currentText(current),
                               "a good Set did not show the codes set");
                    } else {
                        ++seen.setsRefused;
                        QTRY_VERIFY_WITH_TIMEOUT(boxes.seen.size() == boxesBefore + 1, 5000);
                        const BoxWatcher::Seen& box = boxes.seen.back();
                        EXPECT(box.text == QStringLiteral("Chyba komunikace") &&
                                   box.caption == QStringLiteral("PELMARIX") &&
                                   box.icon == QMessageBox::Critical,
                               "a failed Set did not show Chyba komunikace");
                        EXPECT(ui.VoltAkt->text() == voltageBefore &&
                                   ui.AmperAkt->text() == currentBefore,
                               "a failed Set changed the readouts");
                    }
                    break;
                }
                case 3: {
                    QVERIFY(QMetaObject::invokeMethod(form.get(), "PreteceniCasovace"));
                    EXPECT(log->clock.now - start <= bound::kStatus + bound::kValues,
                           "a tick overran");
                    EXPECT(log->statuses.size() == statusesBefore + 1, "a tick polled not once");
                    const std::optional<std::uint16_t> status = log->statuses.back();
                    const bool tripped = status && zdroj::fuseTripped(*status);
                    EXPECT(alarm->count == alarmsBefore + (tripped ? 1 : 0),
                           "the alarm does not follow CTS");
                    seen.alarms += alarm->count - alarmsBefore;
                    const std::vector<std::uint8_t> arrived = log->arrivedSince(readsBefore);
                    if (arrived.size() == 2 && log->reads.size() == readsBefore + 2) {
                        ++seen.readoutsFromTicks;
                        EXPECT(ui.VoltAkt->text() == voltageText(arrived[0]) &&
                                   ui.AmperAkt->text() == currentText(arrived[1]),
                               "a tick did not show the values that came");
                    }
                    break;
                }
            }
            // Whatever happened, what the readouts show was made of bytes of this event, or is
            // what they showed before.
            const std::vector<std::uint8_t> arrived = log->arrivedSince(readsBefore);
            const auto madeOfArrived = [&](const QString& text, const QString& before,
                                           const auto& format) {
                if (text == before) return true;
                for (std::uint8_t byte : arrived)
                    if (text == format(byte)) return true;
                return false;
            };
            EXPECT(madeOfArrived(ui.VoltAkt->text(), voltageBefore, voltageText),
                   "a voltage readout not made of bytes that arrived");
            EXPECT(madeOfArrived(ui.AmperAkt->text(), currentBefore, currentText),
                   "a current readout not made of bytes that arrived");
        }

        // The window still serves events.
        bool served = false;
        QTimer::singleShot(0, form.get(), [&served] { served = true; });
        QTRY_VERIFY_WITH_TIMEOUT(served, 5000);
        form.reset();
        EXPECT(log->closes == 1, "the window did not close the link exactly once");
    }
};

QTEST_MAIN(WindowFaultsTest)
#include "window_faults_test.moc"
