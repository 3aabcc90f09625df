// The window over a bridge with bad luck of every kind, over a few hundred seeded scenarios of
// bar moves, Set presses and ticks: it keeps serving events, each event stays within the time
// its link calls may take, a Set is shown as done only on its own echoes, the readouts show only
// the codes set or values the supply reported, and a failed Set always shows "Chyba komunikace".
// Once the link has lost the supply the window says so exactly once, shows no other box, and
// makes no bridge call and no alarm request from then on.
#include <QScrollBar>
#include <QtTest>

#include "panel/main_window.h"
#include "panel/readout_format.h"
#include "tests/support/box_watcher.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/faulty_bridge.h"
#include "tests/support/link_contract.h"
#include "tests/support/model_window.h"
#include "tests/support/seeded_scenarios.h"

using zdroj::SupplyError;
using zdroj::test::BoxWatcher;
using zdroj::test::FaultLog;
using zdroj::test::faultyLink;
using zdroj::test::milliseconds;
using zdroj::test::ModelWindow;
using zdroj::test::Origin;
using zdroj::test::ScenarioPlace;
namespace bound = zdroj::test::bound;
namespace contract = zdroj::test::contract;

namespace {

constexpr std::uint32_t kScenarios = 200;
constexpr int kEventsPerScenario = 30;

struct Seen {
    int openFailures = 0;
    int setsAccepted = 0;
    int setsRefused = 0;
    int readoutsFromTicks = 0;
    int alarms = 0;
    int losses = 0;
};

}  // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void scenarios() {
        Seen seen;
        if (!zdroj::test::runSeededScenarios(
                kScenarios, "event", [&](ScenarioPlace& scenario) { runScenario(scenario, seen); }))
            return;
        zdroj::test::expectEverySeen({{"open failures", seen.openFailures},
                                      {"sets accepted", seen.setsAccepted},
                                      {"sets refused", seen.setsRefused},
                                      {"readouts from ticks", seen.readoutsFromTicks},
                                      {"alarms", seen.alarms},
                                      {"losses", seen.losses}});
    }

  private:
    void runScenario(ScenarioPlace& scenario, Seen& seen) {
        const std::uint32_t seed = scenario.seed;
        auto log = std::make_shared<FaultLog>();
        auto alarm = std::make_shared<zdroj::test::AlarmRequests>();
        std::unique_ptr<ModelWindow> window;
        try {
            window = std::make_unique<ModelWindow>(faultyLink(seed, log),
                                                   zdroj::test::countedAlarm(alarm));
        } catch (const SupplyError&) {
            ++seen.openFailures;
            return;
        }
        TTestForm* form = window->form.get();
        const zdroj::SupplyModel& model = window->model;
        // The scenario makes the ticks itself, so every bridge call belongs to one event.
        window->timer().stop();
        form->show();
        int lossesTold = 0;
        connect(&window->model, &zdroj::SupplyModel::lost, this, [&lossesTold] { ++lossesTold; });
        int setsPressed = 0;
        BoxWatcher boxes;
        std::mt19937 choose(seed * 104729u + 3u);
        const Ui::TTestForm& ui = form->ui();
        const auto voltageText = [&](int code) {
            return FormatVoltage(code, ui.sbVolt->maximum(), form->locale());
        };
        const auto currentText = [&](int code) {
            return FormatCurrent(code, ui.sbAmper->maximum(), form->locale());
        };

        for (scenario.step = 1; scenario.step <= kEventsPerScenario; ++scenario.step) {
            const QString voltageBefore = ui.VoltAkt->text();
            const QString currentBefore = ui.AmperAkt->text();
            const int kind = static_cast<int>(choose() % 4);
            if (kind == 3)
                log->clock.advance(zdroj::protocol::kPollInterval);  // the ticks' spacing
            const zdroj::test::Mark before = zdroj::test::mark(*log, log->clock.now, model.link());
            const std::size_t readsBefore = log->reads.size();
            const qsizetype boxesBefore = boxes.seen.size();
            const milliseconds start = log->clock.now;
            const int alarmsBefore = alarm->count;

            switch (kind) {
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
                    QVERIFY(window->settingsEnded(++setsPressed));
                    // What the end told runs on the loop: a box, the loss.
                    QCoreApplication::processEvents();
                    if (model.link().supplyLost()) {
                        EXPECT(boxes.seen.size() == boxesBefore, "a box beside the loss");
                        break;
                    }
                    // The window shows the result it was given; the contract says whether
                    // the link was right to give it.
                    const bool shownAsDone = ui.VoltAkt->text() == voltageText(voltage) &&
                                             ui.AmperAkt->text() == currentText(current) &&
                                             boxes.seen.size() == boxesBefore;
                    EXPECT_KEPT(contract::setting(*log, before, log->clock.now,
                                                  std::uint8_t(voltage), std::uint8_t(current),
                                                  shownAsDone, model.link()));
                    if (shownAsDone) {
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
                    QVERIFY(window->tick());
                    QCoreApplication::processEvents();  // the loss, if this tick found it
                    EXPECT(log->clock.now - start <= bound::kStatus + bound::kValues,
                           "a tick overran");
                    if (before.lost) {
                        EXPECT(log->calls == before.calls && alarm->count == alarmsBefore,
                               "a tick after the loss polled or asked for the alarm");
                        break;
                    }
                    EXPECT(log->polls.size() == before.polls + 1, "a tick polled not once");
                    const std::optional<std::uint16_t> status = log->polls.back().status;
                    const bool tripped = status && zdroj::protocol::fuseTripped(*status);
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
            // Whatever happened, the readouts show what they showed before, the codes of a
            // Set done in this event, or values the supply reported in it.
            const auto shownHonestly = [&](const QString& text, const QString& before, int code,
                                           const auto& format) {
                if (text == before || (kind == 2 && text == format(code))) return true;
                for (std::size_t i = readsBefore; i < log->reads.size(); ++i) {
                    const zdroj::test::Read& read = log->reads[i];
                    if (read.byte && read.origin == Origin::Value && text == format(*read.byte))
                        return true;
                }
                return false;
            };
            EXPECT(
                shownHonestly(ui.VoltAkt->text(), voltageBefore, ui.sbVolt->value(), voltageText),
                "a voltage readout the supply did not report");
            EXPECT(
                shownHonestly(ui.AmperAkt->text(), currentBefore, ui.sbAmper->value(), currentText),
                "a current readout the supply did not report");
            // A loss is told at the first tick or Set that finds it, and only then.
            const bool lossDue = model.link().supplyLost() && kind >= 2;
            EXPECT(
                lossesTold <= (model.link().supplyLost() ? 1 : 0) && (!lossDue || lossesTold == 1),
                "the loss was not told exactly once");
            EXPECT_KEPT(contract::silentWhenLost(*log, before));
        }
        if (lossesTold > 0) ++seen.losses;

        // The window still serves events.
        bool served = false;
        QTimer::singleShot(0, form, [&served] { served = true; });
        QTRY_VERIFY_WITH_TIMEOUT(served, 5000);
        window.reset();
        EXPECT(log->closes == 1, "the window did not close the link exactly once");
    }
};

QTEST_MAIN(WindowFaultsTest)
#include "window_faults_test.moc"
