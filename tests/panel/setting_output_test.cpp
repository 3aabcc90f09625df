// Setting the output: the previews follow the bars, whichever bar moves and however, and
// "Nastavit" sends both codes, then shows them in the readouts or reports a failed exchange.
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

#include "panel/main_window.h"
#include "panel/readout_format.h"
#include "tests/support/box_watcher.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/model_window.h"
#include "tests/support/scripted_bridge.h"

using zdroj::test::BoxWatcher;
using zdroj::test::BridgeScript;
using zdroj::test::ModelWindow;
using zdroj::test::scriptedLink;

namespace {

using Calls = std::vector<std::string>;
using Echo = std::optional<std::uint8_t>;

// The calls of a Set exchange, without the polls that the timer makes while the error box runs
// its own event loop and the reads of the lines inside the exchange's waits; a wait split by such
// a read is summed into one.
Calls withoutPolls(Calls calls) {
    std::erase(calls, "status");
    Calls whole;
    for (const std::string& call : calls) {
        const bool sleep = call.rfind("sleep ", 0) == 0;
        if (sleep && !whole.empty() && whole.back().rfind("sleep ", 0) == 0)
            whole.back() = "sleep " + std::to_string(std::stoi(whole.back().substr(6)) +
                                                     std::stoi(call.substr(6)));
        else
            whole.push_back(call);
    }
    return whole;
}

}  // namespace

class SettingOutputTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The window takes its separator from the user's locale, here Czech (see CMakeLists).
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    }

    void init() {
        script_ = std::make_shared<BridgeScript>();
        window_ = std::make_unique<ModelWindow>(scriptedLink(script_), zdroj::test::silentAlarm());
        form_ = window_->form.get();
        script_->take();  // the start-up exchange
    }
    void cleanup() {
        form_ = nullptr;
        window_.reset();
    }

    void keysMoveTheFocusedBar_data() {
        QTest::addColumn<int>("tabs");  // from the first focus, sbVolt
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("volt");
        QTest::addColumn<QString>("amper");

        QTest::newRow("right on sbVolt") << 0 << int(Qt::Key_Right) << 1 << "00,1"
                                         << "0,00";
        QTest::newRow("page down on sbVolt") << 0 << int(Qt::Key_PageDown) << 5 << "00,5"
                                             << "0,00";
        QTest::newRow("end on sbVolt") << 0 << int(Qt::Key_End) << 1 << "24,0"
                                       << "0,00";
        QTest::newRow("right on sbAmper") << 1 << int(Qt::Key_Right) << 7 << "00,0"
                                          << "0,07";
        QTest::newRow("down on sbAmper") << 1 << int(Qt::Key_Down) << 3 << "00,0"
                                         << "0,03";
        QTest::newRow("end on sbAmper") << 1 << int(Qt::Key_End) << 1 << "00,0"
                                        << "2,00";
    }
    void keysMoveTheFocusedBar() {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(QString, volt);
        QFETCH(QString, amper);
        showActive();
        for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Marks in both previews show that the bar that did not move is rewritten too.
        markPreviews();

        for (int i = 0; i < presses; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

        QCOMPARE(form_->ui().Volt->text(), volt);
        QCOMPARE(form_->ui().Amper->text(), amper);
    }

    // Keys that go back stop at 0, and the previews show where the bar stopped.
    void keysBackAndForth() {
        showActive();
        QWidget* bar = form_->ui().sbVolt;
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(form_->ui().sbVolt->value(), 0);
        for (int i = 0; i < 3; ++i) QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(form_->ui().Volt->text(), QStringLiteral("00,2"));
        QTest::keyClick(bar, Qt::Key_PageUp);
        QTest::keyClick(bar, Qt::Key_Up);
        QCOMPARE(form_->ui().Volt->text(), QStringLiteral("00,0"));
        QTest::keyClick(bar, Qt::Key_End);
        QCOMPARE(form_->ui().Volt->text(), QStringLiteral("24,0"));
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(form_->ui().sbVolt->value(), 240);
        QTest::keyClick(bar, Qt::Key_Home);
        QCOMPARE(form_->ui().Volt->text(), QStringLiteral("00,0"));
    }

    // A click on a bar's right arrow or in its trough to the right of the slider moves it one
    // code. The bar notifies before it moves, so the preview shows the old position first and
    // the one reached once the click is done.
    void mouseClicksStepOneCode_data() {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<double>("where");  // along the bar, as a share of its width
        QTest::addColumn<QString>("volt");
        QTest::addColumn<QString>("amper");

        QTest::newRow("sbVolt arrow") << "sbVolt" << 0.99 << "00,1"
                                      << "0,00";
        QTest::newRow("sbVolt trough") << "sbVolt" << 0.5 << "00,1"
                                       << "0,00";
        QTest::newRow("sbAmper arrow") << "sbAmper" << 0.99 << "00,0"
                                       << "0,01";
        QTest::newRow("sbAmper trough") << "sbAmper" << 0.5 << "00,0"
                                        << "0,01";
    }
    void mouseClicksStepOneCode() {
        QFETCH(QString, bar);
        QFETCH(double, where);
        QFETCH(QString, volt);
        QFETCH(QString, amper);
        showActive();
        auto* scrollBar = form_->findChild<QScrollBar*>(bar);
        QVERIFY(scrollBar);
        markPreviews();
        QStringList seenAtNotification;
        connect(scrollBar, &QScrollBar::actionTriggered, this, [&] {
            seenAtNotification << form_->ui().Volt->text() + " " + form_->ui().Amper->text();
        });

        const QPoint point(int(scrollBar->width() * where), scrollBar->height() / 2);
        QTest::mouseClick(scrollBar, Qt::LeftButton, {}, point);

        QCOMPARE(scrollBar->value(), 1);
        QCOMPARE(seenAtNotification, QStringList{"00,0 0,00"});
        QCOMPARE(form_->ui().Volt->text(), volt);
        QCOMPARE(form_->ui().Amper->text(), amper);
    }

    // Dragging the slider: the previews follow and end where the slider was let go.
    void dragEndsAtThePositionReached() {
        showActive();
        QScrollBar* bar = form_->ui().sbVolt;
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarSlider, bar);
        const QPoint start = handle.center();
        const QPoint end(bar->width() / 2, start.y());

        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(bar, start + (end - start) * step / 10);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, end);

        QVERIFY(bar->value() > 0);
        QCOMPARE(form_->ui().Volt->text(),
                 FormatVoltage(bar->value(), bar->maximum(), QLocale(QStringLiteral("cs_CZ"))));
    }

    void setWithMatchingEchoes_data() {
        QTest::addColumn<int>("voltageCode");
        QTest::addColumn<int>("currentCode");
        QTest::addColumn<QString>("voltAkt");
        QTest::addColumn<QString>("amperAkt");
        QTest::addColumn<QString>("bytes");

        QTest::newRow("untouched bars") << 0 << 0 << "00,0"
                                        << "0,00"
                                        << "0x00 0x00";
        QTest::newRow("12,3 V and 1,50 A") << 123 << 150 << "12,3"
                                           << "1,50"
                                           << "0x7B 0x96";
        QTest::newRow("full scale") << 240 << 200 << "24,0"
                                    << "2,00"
                                    << "0xF0 0xC8";
    }
    void setWithMatchingEchoes() {
        QFETCH(int, voltageCode);
        QFETCH(int, currentCode);
        QFETCH(QString, voltAkt);
        QFETCH(QString, amperAkt);
        QFETCH(QString, bytes);
        const Ui::TTestForm& ui = form_->ui();
        if (voltageCode) ui.sbVolt->setValue(voltageCode);
        if (currentCode) ui.sbAmper->setValue(currentCode);
        const QString volt = ui.Volt->text();
        const QString amper = ui.Amper->text();
        // The readouts must change, also where the new text equals the initial one.
        ui.VoltAkt->setText(QStringLiteral("-"));
        ui.AmperAkt->setText(QStringLiteral("-"));
        script_->reads = {std::uint8_t(voltageCode), std::uint8_t(currentCode)};
        BoxWatcher boxes;

        QTest::mouseClick(ui.Tlacitko, Qt::LeftButton);
        QVERIFY(window_->settingsEnded(1));

        const QStringList sent = bytes.split(QLatin1Char(' '));
        QCOMPARE(withoutPolls(script_->take()),
                 (Calls{"discard", "write " + sent[0].toStdString(), "sleep 100", "read", "discard",
                        "write " + sent[1].toStdString(), "sleep 100", "read"}));
        QCOMPARE(ui.VoltAkt->text(), voltAkt);
        QCOMPARE(ui.AmperAkt->text(), amperAkt);
        // The previews belong to the bars.
        QCOMPARE(ui.Volt->text(), volt);
        QCOMPARE(ui.Amper->text(), amper);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // "Nastavit" under another's lock: a box names the owner, nothing goes out and the readouts
    // stay; after the watchdog tripped it clears the latch and sets, the person at the bench
    // deciding.
    void setUnderTheLockOrTheWatchdog_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked by an SCPI client") << true;
        QTest::newRow("the watchdog tripped") << false;
    }
    void setUnderTheLockOrTheWatchdog() {
        QFETCH(bool, locked);
        zdroj::SupplyModel& model = window_->model;
        const char scpiClient = 'S';
        if (locked) {
            QVERIFY(model.requestLock(&scpiClient, "SCPI 127.0.0.1:40222"));
        } else {
            model.armWatchdog(std::chrono::milliseconds(1));
            QTRY_VERIFY(model.watchdogTripped());
            QVERIFY(window_->settingsEnded(1));  // its 0 V / 0 A
            model.disarmWatchdog();  // latched still; and no second trip 1 ms after the clear
            QVERIFY(model.watchdogTripped());
        }
        script_->take();
        const int before = window_->settingsDone;
        auto& ui = form_->ui();
        ui.sbVolt->setValue(50);
        ui.sbAmper->setValue(100);
        script_->reads = {std::uint8_t(50), std::uint8_t(100)};
        const QString readout = ui.VoltAkt->text();
        BoxWatcher boxes;

        QTest::mouseClick(ui.Tlacitko, Qt::LeftButton);
        QVERIFY(window_->settingsEnded(before + 1));
        if (locked) {
            QTRY_COMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].text,
                     "Zdroj teď drží SCPI 127.0.0.1:40222; nastavit ho smí jen on, dokud ho "
                     "neuvolní.");
            QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes.seen[0].owner, form_);
            QCOMPARE(withoutPolls(script_->take()), Calls{});
            QCOMPARE(ui.VoltAkt->text(), readout);
        } else {
            QVERIFY(!model.watchdogTripped());
            QCOMPARE(model.programmed(), (zdroj::Codes{50, 100}));
            const Calls calls = withoutPolls(script_->take());
            QCOMPARE(std::count(calls.begin(), calls.end(), "write 0x32"), 1);
            QTest::qWait(50);
            QCOMPARE(boxes.seen.size(), 0);
        }
    }

    // On the focused "Nastavit", Enter and keypad Enter press it as Space does; on a bar they
    // send nothing.
    void keysOnTheButton_data() {
        QTest::addColumn<int>("tabs");  // from the first focus, sbVolt
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");

        QTest::newRow("Enter") << 2 << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Enter") << 2 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Space") << 2 << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
        QTest::newRow("Enter on sbVolt")
            << 0 << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+Enter")
            << 2 << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
    }
    void keysOnTheButton() {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        showActive();
        const Ui::TTestForm& ui = form_->ui();
        ui.sbVolt->setValue(123);
        ui.sbAmper->setValue(150);
        for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        script_->take();
        script_->reads = {std::uint8_t(123), std::uint8_t(150)};

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        // A setting asked for runs at the loop's next pass: by then it has either run or not.
        if (sends) QVERIFY(window_->settingsEnded(1));
        QTest::qWait(50);

        if (sends) {
            QCOMPARE(withoutPolls(script_->take()),
                     (Calls{"discard", "write 0x7B", "sleep 100", "read", "discard", "write 0x96",
                            "sleep 100", "read"}));
            QCOMPARE(ui.VoltAkt->text(), QStringLiteral("12,3"));
            QCOMPARE(ui.AmperAkt->text(), QStringLiteral("1,50"));
        } else {
            QCOMPARE(withoutPolls(script_->take()), Calls{});
            QCOMPARE(ui.VoltAkt->text(), QStringLiteral("00,0"));
        }
    }

    // A held Enter presses once, as a held Space does, however often the key repeats.
    void heldEnterSendsOnce() {
        showActive();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* button = QApplication::focusWidget();
        QCOMPARE(button, form_->ui().Tlacitko);
        script_->take();
        script_->reads = {std::uint8_t(0), std::uint8_t(0)};
        BoxWatcher boxes;  // closes the error box of any further exchange, which finds no echo

        for (bool repeated : {false, true, true, true}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeated);
            QApplication::sendEvent(button, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(button, &release);
        QVERIFY(window_->settingsEnded(1));
        QTest::qWait(50);  // time for any further setting to run

        QCOMPARE(window_->settingsDone, 1);

        QCOMPARE(withoutPolls(script_->take()),
                 (Calls{"discard", "write 0x00", "sleep 100", "read", "discard", "write 0x00",
                        "sleep 100", "read"}));
    }

    void setWithABadEchoShowsOneBox_data() {
        QTest::addColumn<Echo>("voltageEcho");
        QTest::addColumn<Echo>("currentEcho");

        QTest::newRow("wrong voltage echo") << Echo(0x7A) << Echo(0x96);
        QTest::newRow("wrong current echo") << Echo(0x7B) << Echo(0x69);
        QTest::newRow("no voltage echo") << Echo() << Echo(0x96);
        QTest::newRow("no echo at all") << Echo() << Echo();
    }
    void setWithABadEchoShowsOneBox() {
        QFETCH(Echo, voltageEcho);
        QFETCH(Echo, currentEcho);
        const Ui::TTestForm& ui = form_->ui();
        // A first setting that succeeds puts texts into the readouts that must then stay.
        ui.sbVolt->setValue(60);
        ui.sbAmper->setValue(70);
        script_->reads = {std::uint8_t(60), std::uint8_t(70)};
        QTest::mouseClick(ui.Tlacitko, Qt::LeftButton);
        QVERIFY(window_->settingsEnded(1));
        QCOMPARE(ui.VoltAkt->text(), QStringLiteral("06,0"));
        script_->take();

        ui.sbVolt->setValue(123);
        ui.sbAmper->setValue(150);
        script_->reads = {voltageEcho, currentEcho};
        BoxWatcher boxes;
        QTest::mouseClick(ui.Tlacitko, Qt::LeftButton);
        QVERIFY(window_->settingsEnded(2));
        QTRY_COMPARE(boxes.seen.size(), 1);

        // Both bytes go out whatever came back for the first; what is left is dropped.
        QCOMPARE(withoutPolls(script_->take()),
                 (Calls{"discard", "write 0x7B", "sleep 100", "read", "discard", "write 0x96",
                        "sleep 100", "read", "discard"}));
        const BoxWatcher::Seen& box = boxes.seen.front();
        QCOMPARE(box.text, QStringLiteral("Chyba komunikace"));
        QCOMPARE(box.caption, QStringLiteral("PELMARIX"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.owner, form_);
        QCOMPARE(ui.VoltAkt->text(), QStringLiteral("06,0"));
        QCOMPARE(ui.AmperAkt->text(), QStringLiteral("0,70"));
        QVERIFY(form_->model().isOpen());

        // The next press tries again with the codes then chosen.
        script_->reads = {std::uint8_t(123), std::uint8_t(150)};
        QTest::mouseClick(ui.Tlacitko, Qt::LeftButton);
        QVERIFY(window_->settingsEnded(3));
        QCOMPARE(ui.VoltAkt->text(), QStringLiteral("12,3"));
        QCOMPARE(ui.AmperAkt->text(), QStringLiteral("1,50"));
        QTest::qWait(50);  // a box would have come by now
        QCOMPARE(boxes.seen.size(), 1);
    }

    // The box is modal and runs the event loop, so the poll goes on while it is open.
    void pollTicksWhileTheBoxIsOpen() {
        int ticks = 0;
        connect(&window_->model, &zdroj::SupplyModel::polled, this, [&] { ++ticks; });
        bool wasModal = false;
        QWidget* seenBox = nullptr;
        // Close the box once two ticks have come while it was open, or give up after a while.
        QElapsedTimer open;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            if (!seenBox) {
                seenBox = box;
                wasModal = box->isModal() && box->parentWidget() == form_;
                ticks = 0;
                open.start();
            }
            if (ticks >= 2 || open.elapsed() > 5000)
                qobject_cast<QMessageBox*>(box)->done(QMessageBox::Ok);
        });
        closer.start(10);

        QTest::mouseClick(form_->ui().Tlacitko, Qt::LeftButton);  // no echoes scripted

        QTRY_VERIFY_WITH_TIMEOUT(seenBox && !QApplication::activeModalWidget(), 10000);
        QVERIFY(wasModal);
        QVERIFY(ticks >= 2);
    }

    // The previews' first texts already have the locale's separator, as every later one has: a
    // window under the C locale does not start with the comma of its form.
    void firstTextsUseTheLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("volts");
        QTest::addColumn<QString>("amperes");
        QTest::newRow("C") << QLocale::c() << "00.0"
                           << "0.00";
        QTest::newRow("Czech") << QLocale(QLocale::Czech) << "00,0"
                               << "0,00";
        QTest::newRow("German") << QLocale(QLocale::German) << "00,0"
                                << "0,00";
        QTest::newRow("English") << QLocale(QLocale::English) << "00.0"
                                 << "0.00";
    }
    void firstTextsUseTheLocale() {
        QFETCH(QLocale, locale);
        QFETCH(QString, volts);
        QFETCH(QString, amperes);
        cleanup();
        const QLocale before;
        QLocale::setDefault(locale);
        script_ = std::make_shared<BridgeScript>();
        window_ = std::make_unique<ModelWindow>(scriptedLink(script_), zdroj::test::silentAlarm());
        form_ = window_->form.get();
        QLocale::setDefault(before);
        const Ui::TTestForm& ui = form_->ui();
        QCOMPARE(ui.Volt->text(), volts);
        QCOMPARE(ui.Amper->text(), amperes);
    }

    // The separator is the window's locale's, not a fixed comma.
    void pointLocale() {
        form_->setLocale(QLocale::c());
        const Ui::TTestForm& ui = form_->ui();
        ui.sbAmper->setValue(150);
        QCOMPARE(ui.Volt->text(), QStringLiteral("00.0"));
        QCOMPARE(ui.Amper->text(), QStringLiteral("1.50"));
        ui.sbVolt->setValue(240);
        script_->reads = {std::uint8_t(240), std::uint8_t(150)};
        QTest::mouseClick(ui.Tlacitko, Qt::LeftButton);
        QVERIFY(window_->settingsEnded(1));
        QCOMPARE(ui.VoltAkt->text(), QStringLiteral("24.0"));
        QCOMPARE(ui.AmperAkt->text(), QStringLiteral("1.50"));
    }

  private:
    void showActive() {
        form_->show();
        QApplication::setActiveWindow(form_);
        QVERIFY(QTest::qWaitForWindowActive(form_));
        QCOMPARE(QApplication::focusWidget(), form_->ui().sbVolt);
    }
    void markPreviews() {
        form_->ui().Volt->setText(QStringLiteral("?"));
        form_->ui().Amper->setText(QStringLiteral("?"));
    }

    std::shared_ptr<BridgeScript> script_;
    std::unique_ptr<ModelWindow> window_;
    TTestForm* form_ = nullptr;
};

QTEST_MAIN(SettingOutputTest)
#include "setting_output_test.moc"
