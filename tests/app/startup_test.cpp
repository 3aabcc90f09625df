// Start-up and shutdown in-process: the failure box and its text, the exit codes, the window's
// size and the link's life.
#include <QtTest>
#include <csignal>

#include "app/zdroj_application.h"
#include "panel/main_window.h"
#include "tests/support/box_watcher.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/model_window.h"
#include "tests/support/scripted_bridge.h"

using zdroj::test::BoxWatcher;
using zdroj::test::BridgeScript;
using zdroj::test::ScriptedBridge;

namespace {

const QString kNotConnected = QString::fromUtf8("PC není spojené se zdrojem!!!");
const QString kTitle = QString::fromUtf8("Zdroj 0-30V a 0-2A");

class ThrowingObject : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("Něco selhalo");
        return QObject::event(event);
    }
};

// The calls that open the supply when the link's wait is slept, not logged.
std::vector<std::string> openCallsUnslept() {
    std::vector<std::string> calls = zdroj::test::kOpenCalls;
    calls.erase(std::find(calls.begin(), calls.end(), "sleep 100"));
    return calls;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

  private slots:
    void failureText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");

        QTest::newRow("ends in !!!") << kNotConnected << kNotConnected;
        QTest::newRow("ends in a letter") << "Chyba"
                                          << "Chyba.";
        QTest::newRow("ends in a Czech letter")
            << QString::fromUtf8("Selhalo spojení") << QString::fromUtf8("Selhalo spojení.");
        QTest::newRow("ends in a full stop") << "Konec."
                                             << "Konec.";
        QTest::newRow("ends in a digit") << "Kód 5"
                                         << "Kód 5.";
        QTest::newRow("ends in a comma") << "a,"
                                         << "a,";
        QTest::newRow("ends in a slash") << "a/"
                                         << "a/.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void failureText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(failureBoxText(message), shown);
    }

    void failedStartShowsOneBoxAndClosesNothing() {
        auto script = std::make_shared<BridgeScript>();
        script->opens = false;
        BoxWatcher boxes;

        const int exitCode = qobject_cast<ZdrojApplication*>(qApp)->run(
            zdroj::options::Supply::Real, [&](const zdroj::options::ProgramOptions&) {
                return std::make_unique<ScriptedBridge>(script);
            });

        QCOMPARE(exitCode, 1);
        QCOMPARE(boxes.seen.size(), 1);
        const BoxWatcher::Seen& box = boxes.seen.front();
        QCOMPARE(box.text, kNotConnected);
        QCOMPARE(box.caption, kTitle);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY2(box.topLevelsVisible.isEmpty(), qPrintable(box.topLevelsVisible.join(", ")));
        QCOMPARE(script->calls, std::vector<std::string>{"open Power Supply"});
        QCOMPARE(script->closes, 0);
    }

    // The caption is the window's own on the real supply; two windows are told apart by what
    // the simulated supply and a serial asked for add.
    void normalRunOpensBeforeShowingAndClosesOnce_data() {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("serial");  // empty: none asked for
        QTest::addColumn<QString>("caption");
        QTest::newRow("the real supply")
            << false << QString() << QString::fromUtf8("Laboratorní zdroj 0-24V a 0-2A");
        QTest::newRow("the simulated supply")
            << true << QString()
            << QString::fromUtf8("Laboratorní zdroj 0-24V a 0-2A (simulovaný zdroj)");
        QTest::newRow("a serial") << false << "ZD1"
                                  << QString::fromUtf8("Laboratorní zdroj 0-24V a 0-2A (ZD1)");
    }
    void normalRunOpensBeforeShowingAndClosesOnce() {
        QFETCH(bool, demo);
        QFETCH(QString, serial);
        QFETCH(QString, caption);
        zdroj::options::ProgramOptions options;
        options.demo = demo;
        if (!serial.isEmpty()) options.serial = serial.toStdString();
        auto script = std::make_shared<BridgeScript>();
        BoxWatcher boxes;
        std::vector<std::string> callsWhenShown;
        QSize clientWhenShown;
        QString captionWhenShown;
        // Once the window is up, note what it looks like and close it as a user would.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TTestForm*>(widget);
                if (!form || !form->isVisible()) continue;
                callsWhenShown = script->calls;
                clientWhenShown = form->size();
                captionWhenShown = form->windowTitle();
                closer.stop();
                form->close();
            }
        });
        closer.start(10);

        // The script is read here while the program runs: its exchanges stay on this thread.
        const int exitCode = qobject_cast<ZdrojApplication*>(qApp)->runWithLink(
            [&] {
                return std::make_unique<zdroj::SupplyLink>(
                    std::make_unique<ScriptedBridge>(script));
            },
            options, zdroj::SupplyModel::Exchanges::OnModelThread);

        QCOMPARE(exitCode, 0);
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(clientWhenShown, QSize(609, 482));
        QCOMPARE(captionWhenShown, caption);
        // The start-up exchange was over before the window was first shown.
        const std::vector<std::string> startup = openCallsUnslept();
        QVERIFY(callsWhenShown.size() >= startup.size());
        QCOMPARE(std::vector<std::string>(callsWhenShown.begin(),
                                          callsWhenShown.begin() + startup.size()),
                 startup);
        QCOMPARE(script->closes, 1);
        QCOMPARE(script->calls.back(), std::string("close"));
    }

    // A logout, Ctrl+C or a kill closes the window as the user's close does, also while a box is
    // open: the link is closed once and the exit code is 0.
    void closingSignals_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("boxOpen");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGTERM, Chyba komunikace open") << SIGTERM << true;
    }
    void closingSignals() {
        QFETCH(int, signal);
        QFETCH(bool, boxOpen);
        auto script = std::make_shared<BridgeScript>();
        BoxWatcher boxes;
        boxes.keepOpen << QStringLiteral("Chyba komunikace");
        boxes.onSeen = [signal](const BoxWatcher::Seen&) { std::raise(signal); };
        QTimer driver;
        bool acted = false;
        connect(&driver, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TTestForm*>(widget);
                if (acted || !form || !form->isVisible()) continue;
                acted = true;
                // The scripted supply gives no echoes, so the Set fails and its box opens.
                if (boxOpen)
                    form->ui().Tlacitko->click();
                else
                    std::raise(signal);
            }
        });
        driver.start(10);

        const int exitCode = qobject_cast<ZdrojApplication*>(qApp)->run(
            zdroj::options::Supply::Real, [&](const zdroj::options::ProgramOptions&) {
                return std::make_unique<ScriptedBridge>(script);
            });

        QCOMPARE(exitCode, 0);
        QCOMPARE(script->closes, 1);
        QCOMPARE(boxes.seen.size(), boxOpen ? 1 : 0);
        QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* widget) { return widget->isVisible(); }));
    }

    // The window gets ready inside the wait before the start-up exchange: its native window
    // exists, still hidden, when the first start-up byte goes out, and the wait, measured on
    // the machine's clock with the logged sleeps added, still lasts at least 100 ms.
    void windowGetsReadyInsideTheStartupWait() {
        using namespace std::chrono;
        auto script = std::make_shared<BridgeScript>();
        const steady_clock::time_point began = steady_clock::now();
        // The link's clock: the machine's, plus the waits that the script logs instead of
        // sleeping.
        auto link = std::make_unique<zdroj::SupplyLink>(
            std::make_unique<ScriptedBridge>(script),
            [script](milliseconds duration) {
                script->note("sleep " + std::to_string(duration.count()));
                script->now += duration;
            },
            [script, began] { return began + (steady_clock::now() - began) + script->now; });
        const auto window = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QStringLiteral("TestForm")) return widget;
            return static_cast<QWidget*>(nullptr);
        };
        steady_clock::time_point timeoutsAt;
        microseconds sleptBefore{};
        microseconds waited{-1};
        bool createdAtTimeouts = true;
        bool createdAtStartup = false;
        bool visibleAtStartup = true;
        script->onCall = [&](const std::string& call) {
            if (call.rfind("timeouts", 0) == 0) {
                timeoutsAt = steady_clock::now();
                sleptBefore = script->now;
                createdAtTimeouts = window() && window()->testAttribute(Qt::WA_WState_Created);
            } else if (call == "write 0xF1") {
                waited = duration_cast<microseconds>(steady_clock::now() - timeoutsAt) +
                         (script->now - sleptBefore);
                createdAtStartup = window() && window()->testAttribute(Qt::WA_WState_Created);
                visibleAtStartup = window() && window()->isVisible();
            }
        };

        zdroj::test::ModelWindow opened(std::move(link), zdroj::test::silentAlarm());

        QVERIFY(!createdAtTimeouts);
        QVERIFY(createdAtStartup);
        QVERIFY(!visibleAtStartup);
        QVERIFY2(waited >= zdroj::protocol::kWait, qPrintable(QString::number(waited.count())));
        // The same calls as ever, with one sleep of what was left, or none.
        std::vector<std::string> calls = script->calls;
        QVERIFY(calls.size() >= 4);
        if (calls[3].rfind("sleep ", 0) == 0) {
            const int slept = std::stoi(calls[3].substr(6));
            QVERIFY2(slept < 100, calls[3].c_str());  // the preparation took part of the wait
            calls.erase(calls.begin() + 3);
        }
        QCOMPARE(calls, openCallsUnslept());
    }

    // The application's model holds the link: the window's end leaves it open, the model's
    // close closes it once, however often it is asked.
    void theModelClosesTheLinkOnce() {
        auto script = std::make_shared<BridgeScript>();
        {
            zdroj::test::ModelWindow window(zdroj::test::scriptedLink(script),
                                            zdroj::test::silentAlarm());
            window.form.reset();
            QCOMPARE(script->closes, 0);
            window.model.close();
            window.model.close();
            QCOMPARE(script->closes, 1);
        }
        QCOMPARE(script->closes, 1);
    }

    void failedConstructionThrowsTheMessage() {
        auto script = std::make_shared<BridgeScript>();
        script->opens = false;
        try {
            zdroj::test::ModelWindow window(zdroj::test::scriptedLink(script),
                                            zdroj::test::silentAlarm());
            QFAIL("a window without a supply must not be built");
        } catch (const zdroj::SupplyError& failure) {
            QCOMPARE(failure.reason(), zdroj::OpenFailure::NoFtdiDevice);
        }
        QCOMPARE(script->closes, 0);
    }

    // A failure inside an event handler is shown and the loop serves the next events.
    void handlerFailureIsShownAndTheLoopGoesOn() {
        BoxWatcher boxes;
        ThrowingObject thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        bool laterEventServed = false;
        QTimer::singleShot(50, [&] { laterEventServed = true; });
        QTRY_VERIFY(laterEventServed);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.front().text, QString::fromUtf8("Něco selhalo."));
        QCOMPARE(boxes.seen.front().caption, kTitle);
        QCOMPARE(boxes.seen.front().icon, QMessageBox::Critical);
    }
};

int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    StartupTest test;
    // Qt Test's crash handler would take SIGTERM, SIGINT and SIGHUP from the program.
    std::vector<char*> arguments(argv, argv + argc);
    char noCrashHandler[] = "-nocrashhandler";
    arguments.push_back(noCrashHandler);
    return QTest::qExec(&test, static_cast<int>(arguments.size()), arguments.data());
}
#include "startup_test.moc"
