// The cost of the window's own work in one tick and in one Set exchange, on the simulated
// supply with every wait taken out: what remains is the program's share of each event, the
// repaint it asks for included.
//   build/bench/window_bench            (QT_QPA_PLATFORM=offscreen works without a display)
#include <QScrollBar>
#include <QtTest>

#include "link/simulated_supply.h"
#include "panel/main_window.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/model_window.h"

namespace {

// A clock that the benchmark moves on by hand; the simulated supply paces its reports by it.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
};

}  // namespace

class WindowBench : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        clock_ = std::make_shared<ManualClock>();
        auto supply =
            std::make_unique<zdroj::SimulatedSupply>([clock = clock_] { return clock->now; });
        supply_ = supply.get();
        window_ = std::make_unique<zdroj::test::ModelWindow>(
            std::make_unique<zdroj::SupplyLink>(std::move(supply),
                                                [](std::chrono::milliseconds) {}),
            zdroj::test::countedAlarm(alarm_));
        form_ = window_->form.get();
        window_->timer().stop();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
    }
    void cleanup() {
        form_ = nullptr;
        window_.reset();
    }

    // The idle tick: the lines are read, the indicator painted green, nothing waits.
    void quietTick() {
        drainValues();
        QBENCHMARK { tick(); }
        QCOMPARE(form_->ui().VoltAkt->text(), QStringLiteral("00,0"));  // the initial text
    }

    // A tick that finds values waiting: the lines, two bytes, both readouts rewritten.
    void tickWithValues() {
        setBars(123, 150);
        set();
        QBENCHMARK {
            clock_->now += zdroj::SimulatedSupply::kReportPeriod;  // a report is due every time
            tick();
        }
        QCOMPARE(form_->ui().AmperAkt->text(), QStringLiteral("1,50").replace(',', decimal()));
    }

    // A tick with the fuse tripped: the alarm is asked for (here only counted) and red painted.
    void trippedTick() {
        setBars(200, 100);
        set();
        QVERIFY(supply_->fuseTripped());
        drainValues();
        QBENCHMARK { tick(); }
        QVERIFY(alarm_->count > 0);
    }

    // One Set exchange with both echoes right, the waits left out.
    void setExchange() {
        setBars(123, 150);
        QBENCHMARK { set(); }
        QCOMPARE(supply_->voltageCode(), 123);
        QCOMPARE(form_->ui().VoltAkt->text(), QStringLiteral("12,3").replace(',', decimal()));
    }

  private:
    // One poll through the model, the window's handling and the repaint it asks for; the
    // loop is turned without sleeping, so only the work is timed.
    void tick() {
        bool done = false;
        window_->model.requestPoll([&done](bool) { done = true; });
        while (!done) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // A click of "Nastavit" until its setting has ended, and the repaint.
    void set() {
        const int before = window_->settingsDone;
        form_->ui().Tlacitko->click();
        while (window_->settingsDone == before) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void setBars(int voltage, int current) {
        form_->ui().sbVolt->setValue(voltage);
        form_->ui().sbAmper->setValue(current);
    }
    // Lets the values the last exchange offered be read, so that later ticks find none.
    void drainValues() {
        tick();
        tick();
    }
    QChar decimal() const { return form_->locale().decimalPoint().front(); }

    std::shared_ptr<ManualClock> clock_;
    zdroj::SimulatedSupply* supply_ = nullptr;
    std::unique_ptr<zdroj::test::ModelWindow> window_;
    TTestForm* form_ = nullptr;
    std::shared_ptr<zdroj::test::AlarmRequests> alarm_ =
        std::make_shared<zdroj::test::AlarmRequests>();
};

QTEST_MAIN(WindowBench)
#include "window_bench.moc"
