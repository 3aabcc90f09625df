#pragma once

#include <QTimer>
#include <QtTest>
#include <memory>

#include "model/supply_model.h"
#include "panel/main_window.h"

namespace zdroj::test {

// The window as the application runs it, on a model of its own: the model opened with the window
// built inside its start-up wait, and its poll started. By default the exchanges run on the
// test's thread at the event loop's next pass, so a scripted bridge and a virtual clock are never
// reached from a second thread; a test waits for them on the loop. A supply in real time may have
// them on the link's own thread, as the programs do.
struct ModelWindow {
    SupplyModel model;
    std::unique_ptr<TTestForm> form;
    int settingsDone = 0;  // settings of any source that have ended

    ModelWindow(std::unique_ptr<SupplyLink> link, std::unique_ptr<Alarm> alarm,
                SupplyModel::Exchanges exchanges = SupplyModel::Exchanges::OnModelThread)
        : model(std::move(link), exchanges), form(TTestForm::openOn(model, std::move(alarm))) {
        QObject::connect(&model, &SupplyModel::settingDone, &model, [this] { ++settingsDone; });
        model.start();
    }

    // The model's poll timer; a test that ticks by hand stops it.
    QTimer& timer() { return *model.findChild<QTimer*>(QStringLiteral("Casovac")); }
    // One poll, as a tick of the timer makes it, and what the window did with it.
    bool tick() {
        bool done = false;
        model.requestPoll([&done](bool) { done = true; });
        return QTest::qWaitFor([&done] { return done; }, 5000);
    }
    // Waits until `count` settings have ended since the window was made.
    bool settingsEnded(int count) {
        return QTest::qWaitFor([this, count] { return settingsDone >= count; }, 5000);
    }
};

}  // namespace zdroj::test
