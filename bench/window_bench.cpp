// The cost of the window's own work in one tick and in one Set exchange, on the simulated
// supply with every wait taken out: what remains is the program's share of each event, the
// repaint it asks for included.
//   build/bench/window_bench            (QT_QPA_PLATFORM=offscreen works without a display)
#include <QScrollBar>
#include <QtTest>

#include "link/simulated_supply.h"
#include "panel/main_window.h"
#include "tests/support/counted_alarm.h"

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
        form_ =
            std::make_unique<TTestForm>(std::make_unique<zdroj::SupplyLink>(
                                            std::move(supply), [](std::chrono::milliseconds) {}),
                                        zdroj::test::countedAlarm(alarm_));
        form_->findChild<QTimer*>(QStringLiteral("Casovac"))->stop();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup() { form_.reset(); }

    // The idle tick: the lines are read, the indicator painted green, nothing waits.
    void quietTick() {
        drainValues();
        QBENCHMARK { tick(); }
        QCOMPARE(form_->ui().VoltAkt->text(), QStringLiteral("00,0"));  // the initial text
    }

    // A tick that finds values waiting: the lines, two bytes, both readouts rewritten.
    void tickWithValues() {
        setBars(123, 150);
        form_->ui().Tlacitko->click();
        QBENCHMARK {
            clock_->now += zdroj::SimulatedSupply::kReportPeriod;  // a report is due every time
            tick();
        }
        QCOMPARE(form_->ui().AmperAkt->text(), QStringLiteral("1,50").replace(',', decimal()));
    }

    // A tick with the fuse tripped: the alarm is asked for (here only counted) and red painted.
    void trippedTick() {
        setBars(200, 100);
        form_->ui().Tlacitko->click();
        QVERIFY(supply_->fuseTripped());
        drainValues();
        QBENCHMARK { tick(); }
        QVERIFY(alarm_->count > 0);
    }

    // One Set exchange with both echoes right, the waits left out.
    void setExchange() {
        setBars(123, 150);
        QBENCHMARK {
            form_->ui().Tlacitko->click();
            QCoreApplication::processEvents();
        }
        QCOMPARE(supply_->voltageCode(), 123);
        QCOMPARE(form_->ui().VoltAkt->text(), QStringLiteral("12,3").replace(',', decimal()));
    }

  private:
    // The handler and the repaint it asks for.
    void tick() {
        QMetaObject::invokeMethod(form_.get(), "PreteceniCasovace");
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
    std::unique_ptr<TTestForm> form_;
    std::shared_ptr<zdroj::test::AlarmRequests> alarm_ =
        std::make_shared<zdroj::test::AlarmRequests>();
};

QTEST_MAIN(WindowBench)
#include "window_bench.moc"
