// The poll on each tick: the fuse indicator, the alarm requests and the readouts against what
// the supply's lines and bytes say.
#include <QLabel>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "link/bridge.h"
#include "panel/fuse_indicator.h"
#include "panel/main_window.h"
#include "tests/support/counted_alarm.h"
#include "tests/support/model_window.h"
#include "tests/support/scripted_bridge.h"

using zdroj::test::BridgeScript;
using zdroj::test::ScriptedBridge;

namespace {

const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);
// Neither colour of the poll, so a tick that paints nothing shows.
const QColor kUnpainted(0x00, 0x00, 0xFF);
const QString kOldVolts = QStringLiteral("staré V");
const QString kOldAmps = QStringLiteral("staré A");

constexpr int kFailedRead = -1;  // a status or byte the bridge did not deliver

// A scripted bridge that lets the test look at the window just before each byte is read.
class WatchedBridge : public ScriptedBridge {
  public:
    using ScriptedBridge::ScriptedBridge;
    std::function<void()> beforeRead;

    std::optional<std::uint8_t> readByte() override {
        if (beforeRead) beforeRead();
        return ScriptedBridge::readByte();
    }
};

// The window on a scripted supply's model, opened, with the model's timer stopped (by the test)
// so that only the test ticks, and the alarm requests counted instead of played.
struct Window {
    std::shared_ptr<BridgeScript> script = std::make_shared<BridgeScript>();
    WatchedBridge* bridge = nullptr;
    std::shared_ptr<zdroj::test::AlarmRequests> alarm =
        std::make_shared<zdroj::test::AlarmRequests>();
    std::unique_ptr<zdroj::test::ModelWindow> window;
    TTestForm* form = nullptr;

    Window() {
        auto watched = std::make_unique<WatchedBridge>(script);
        bridge = watched.get();
        window = std::make_unique<zdroj::test::ModelWindow>(
            std::make_unique<zdroj::SupplyLink>(std::move(watched),
                                                [](std::chrono::milliseconds) {}),
            zdroj::test::countedAlarm(alarm));
        form = window->form.get();
        script->take();  // forget the start-up exchange
    }

    QTimer& timer() { return window->timer(); }
    FuseIndicator& indicator() { return *form->ui().pojistka; }
    QString volts() const { return form->ui().VoltAkt->text(); }
    QString amps() const { return form->ui().AmperAkt->text(); }

    void tick() { QVERIFY(window->tick()); }
};

std::optional<std::uint16_t> statusFrom(int value) {
    if (value == kFailedRead) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

QStringList callsOf(const std::vector<std::string>& calls) {
    QStringList list;
    for (const std::string& call : calls) list << QString::fromStdString(call);
    return list;
}

}  // namespace

class MonitoringTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic)); }

    void tick_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("alarmRequests");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("volts");
        QTest::addColumn<QString>("amps");

        const QStringList pollOnly{"status"};
        const QStringList pollAndValues{"status", "read", "read"};
        // Half a pair is dropped with whatever may follow it.
        const QStringList pollAndHalfValues{"status", "read", "read", "discard"};

        QTest::newRow("no line") << 0x00 << QList<int>{0x7B, 0x96} << kLime << 0 << pollOnly
                                 << kOldVolts << kOldAmps;
        // Only the two bits count; the other modem-status bits carry nothing.
        QTest::newRow("every other bit")
            << 0xFFCF << QList<int>{0x7B, 0x96} << kLime << 0 << pollOnly << kOldVolts << kOldAmps;
        QTest::newRow("CTS") << 0x10 << QList<int>{0x7B, 0x96} << kRed << 1 << pollOnly << kOldVolts
                             << kOldAmps;
        QTest::newRow("DSR") << 0x20 << QList<int>{0x7B, 0x96} << kLime << 0 << pollAndValues
                             << "12,3"
                             << "1,50";
        QTest::newRow("DSR above the bars")
            << 0x20 << QList<int>{0xFF, 0xFF} << kLime << 0 << pollAndValues << "25,5"
            << "2,55";
        QTest::newRow("DSR with zeros")
            << 0x20 << QList<int>{0x00, 0x00} << kLime << 0 << pollAndValues << "00,0"
            << "0,00";
        QTest::newRow("CTS and DSR")
            << 0x30 << QList<int>{0x05, 0x07} << kRed << 1 << pollAndValues << "00,5"
            << "0,07";
        QTest::newRow("all bits") << 0xFFFF << QList<int>{0xF0, 0xC8} << kRed << 1 << pollAndValues
                                  << "24,0"
                                  << "2,00";
        // A poll the bridge did not answer leaves the window as it was.
        QTest::newRow("failed status read") << kFailedRead << QList<int>{0x7B, 0x96} << kUnpainted
                                            << 0 << pollOnly << kOldVolts << kOldAmps;
        // Half a reading is not shown; both bytes are still asked for.
        QTest::newRow("DSR, one byte came")
            << 0x20 << QList<int>{0x7B} << kLime << 0 << pollAndHalfValues << kOldVolts << kOldAmps;
        QTest::newRow("DSR, first byte missing") << 0x20 << QList<int>{kFailedRead, 0x96} << kLime
                                                 << 0 << pollAndHalfValues << kOldVolts << kOldAmps;
        QTest::newRow("CTS and DSR, no bytes")
            << 0x30 << QList<int>{} << kRed << 1 << pollAndHalfValues << kOldVolts << kOldAmps;
    }
    void tick() {
        QFETCH(int, status);
        QFETCH(QList<int>, bytes);
        QFETCH(QColor, color);
        QFETCH(int, alarmRequests);
        QFETCH(QStringList, calls);
        QFETCH(QString, volts);
        QFETCH(QString, amps);

        Window window;
        window.timer().stop();
        window.indicator().setColor(kUnpainted);
        window.form->ui().VoltAkt->setText(kOldVolts);
        window.form->ui().AmperAkt->setText(kOldAmps);
        window.script->statuses = {statusFrom(status)};
        for (int byte : bytes) {
            window.script->reads.push_back(byte == kFailedRead ? std::nullopt
                                                               : std::optional<std::uint8_t>(byte));
        }

        window.tick();

        QCOMPARE(window.indicator().color(), color);
        QCOMPARE(window.alarm->count, alarmRequests);
        QCOMPARE(callsOf(window.script->take()), calls);
        QCOMPARE(window.volts(), volts);
        QCOMPARE(window.amps(), amps);
    }

    // The alarm is asked for and the indicator turns red before the values are read.
    void trippedFuseIsShownBeforeTheValuesAreRead() {
        Window window;
        window.timer().stop();
        window.script->statuses = {0x30};
        window.script->reads = {0x7B, 0x96};
        std::vector<std::string> callsAtRequest;
        window.alarm->onRequest = [&] { callsAtRequest = window.script->calls; };
        QList<QColor> colorsAtReads;
        QList<int> requestsAtReads;
        window.bridge->beforeRead = [&] {
            colorsAtReads << window.indicator().color();
            requestsAtReads << window.alarm->count;
        };

        window.tick();

        QCOMPARE(callsOf(callsAtRequest), QStringList{"status"});
        QCOMPARE(colorsAtReads, (QList<QColor>{kRed, kRed}));
        QCOMPARE(requestsAtReads, (QList<int>{1, 1}));
        QCOMPARE(window.volts(), QStringLiteral("12,3"));
    }

    // Each tick stands alone: the indicator follows the line without latching, the alarm is
    // asked for on every tick that sees the fuse tripped, and readouts keep the last values.
    void ticksInARow() {
        Window window;
        window.timer().stop();
        window.script->statuses = {0x10, 0x30, 0x10, std::nullopt, 0x00, 0x20, 0x00};
        window.script->reads = {0x00, 0x64, 0x78, 0x64};
        const QList<QColor> expectedColors{kRed, kRed, kRed, kRed, kLime, kLime, kLime};
        const QList<int> expectedRequests{1, 2, 3, 3, 3, 3, 3};
        const QStringList expectedVolts{"00,0", "00,0", "00,0", "00,0", "00,0", "12,0", "12,0"};

        QList<QColor> colors;
        QList<int> requests;
        QStringList voltsShown;
        for (int tick = 0; tick < 7; ++tick) {
            window.tick();
            colors << window.indicator().color();
            requests << window.alarm->count;
            voltsShown << window.volts();
        }
        QCOMPARE(colors, expectedColors);
        QCOMPARE(requests, expectedRequests);
        QCOMPARE(voltsShown, expectedVolts);
        QCOMPARE(window.amps(), QStringLiteral("1,00"));
    }

    // The model's timer drives the poll once the event loop runs, and the window follows it.
    void timerPollsTheSupply() {
        Window window;
        QVERIFY(window.timer().isActive());
        QCOMPARE(window.timer().interval(), 100);
        window.script->idleStatus = 0x10;
        QTRY_COMPARE(window.indicator().color(), kRed);
        QTRY_VERIFY(window.alarm->count >= 2);
        window.script->idleStatus = 0x00;
        QTRY_COMPARE(window.indicator().color(), kLime);
    }
};

QTEST_MAIN(MonitoringTest)
#include "monitoring_test.moc"
