// Who may set the supply: the owner's lock and the watchdog, as the model applies them to every
// source's settings before anything reaches the wire.
#include <QtTest>
#include <mutex>

#include "link/simulated_supply.h"
#include "model/supply_model.h"
#include "tests/support/scripted_bridge.h"

using zdroj::Codes;
using zdroj::Refusal;
using zdroj::SettingResult;
using zdroj::SupplyModel;
using namespace std::chrono_literals;

namespace {

const char kOwner = 'O';
const char kOther = 'X';

// The bytes a scripted bridge was asked to write after the start-up.
std::vector<std::string> writesIn(const std::vector<std::string>& calls) {
    std::vector<std::string> writes;
    for (const std::string& call : calls)
        if (call.rfind("write ", 0) == 0) writes.push_back(call);
    return writes;
}

struct ScriptedModel {
    std::shared_ptr<zdroj::test::BridgeScript> script =
        std::make_shared<zdroj::test::BridgeScript>();
    std::unique_ptr<SupplyModel> model;

    ScriptedModel() {
        script->afterWrite = [script = script.get()](std::uint8_t byte) {
            script->received.push_back(byte);
        };
        model = std::make_unique<SupplyModel>(zdroj::test::scriptedLink(script),
                                              SupplyModel::Exchanges::OnModelThread);
        model->open();
        script->take();
    }
    // One setting of `source`, waited for.
    std::optional<SettingResult> set(const char* source, Codes codes) {
        std::optional<SettingResult> result;
        model->requestSetting(source, codes, [&](SettingResult r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000)) return std::nullopt;
        return result;
    }
};

// A bridge that notes the bytes written, safe to read while the link's thread writes them.
class WritesBridge : public zdroj::Bridge {
  public:
    explicit WritesBridge(std::unique_ptr<zdroj::Bridge> inner) : inner_(std::move(inner)) {}
    std::vector<std::uint8_t> writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override {
        return inner_->openByDescription(description, serial);
    }
    bool setBaudRate(int baud) override { return inner_->setBaudRate(baud); }
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override {
        return inner_->setTimeouts(read, write);
    }
    bool writeByte(std::uint8_t byte) override {
        {
            const std::lock_guard lock(mutex_);
            writes_.push_back(byte);
        }
        return inner_->writeByte(byte);
    }
    std::optional<std::uint8_t> readByte() override { return inner_->readByte(); }
    std::optional<std::uint16_t> modemStatus() override { return inner_->modemStatus(); }
    bool discardReceived() override { return inner_->discardReceived(); }
    bool deviceGone() const override { return inner_->deviceGone(); }
    void close() override { inner_->close(); }

  private:
    std::unique_ptr<zdroj::Bridge> inner_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> writes_;
};

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT

  private slots:
    // One setting of the owner or of another source, in each state of the lock.
    void lock_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("byOwner");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("held, the owner sets") << "held" << true << true;
        QTest::newRow("held, another sets") << "held" << false << false;
        QTest::newRow("released, another sets") << "released" << false << true;
        QTest::newRow("a release by another, another sets") << "foreign release" << false << false;
        QTest::newRow("never taken, another sets") << "free" << false << true;
    }
    void lock() {
        QFETCH(QString, state);
        QFETCH(bool, byOwner);
        QFETCH(bool, confirmed);
        ScriptedModel line;
        int changes = 0;
        QObject::connect(line.model.get(), &SupplyModel::accessChanged, [&] { ++changes; });
        if (state != "free") QVERIFY(line.model->requestLock(&kOwner, "SCPI 127.0.0.1:40222"));
        if (state == "released") line.model->releaseLock(&kOwner);
        if (state == "foreign release") line.model->releaseLock(&kOther);
        const bool held = state == "held" || state == "foreign release";
        QCOMPARE(line.model->lockOwner().has_value(), held);
        QCOMPARE(changes, state == "free" ? 0 : state == "released" ? 2 : 1);

        const auto result = line.set(byOwner ? &kOwner : &kOther, {50, 20});
        QCOMPARE(result, confirmed ? SettingResult::Confirmed : SettingResult::Refused);
        const std::vector<std::string> expected =
            confirmed ? std::vector<std::string>{"write 0x32", "write 0x14"}
                      : std::vector<std::string>{};
        QCOMPARE(writesIn(line.script->calls), expected);
        QCOMPARE(line.model->programmed().has_value(), confirmed);
        QCOMPARE(line.model->settingsFailed(), 0);
    }

    // A second asker is told no and reads who holds it; the owner asking again keeps it.
    void lockIsHeldByOneAtATime() {
        ScriptedModel line;
        QVERIFY(line.model->requestLock(&kOwner, "SCPI 127.0.0.1:40222"));
        QVERIFY(line.model->requestLock(&kOwner, "SCPI 127.0.0.1:40222"));
        QVERIFY(!line.model->requestLock(&kOther, "web 192.168.1.7:51000"));
        QCOMPARE(line.model->lockOwner(), QString("SCPI 127.0.0.1:40222"));
        QCOMPARE(line.model->refusalFor(&kOther), Refusal::Locked);
        QCOMPARE(line.model->refusalFor(&kOwner), Refusal::None);
        line.model->releaseLock(&kOwner);
        QVERIFY(line.model->requestLock(&kOther, "web 192.168.1.7:51000"));
        QCOMPARE(line.model->lockOwner(), QString("web 192.168.1.7:51000"));
    }

    // Settings already waiting when another source takes the lock end Refused at their turn,
    // never inside the call, and not a byte of them goes out.
    void settingsWaitingWhenTheLockIsTakenAreRefused() {
        ScriptedModel line;
        std::vector<SettingResult> results;
        bool toldInsideTheCall = false;
        bool asking = false;
        for (std::uint8_t v = 10; v < 13; ++v) {
            asking = true;
            line.model->requestSetting(&kOther, {v, 1}, [&](SettingResult r) {
                toldInsideTheCall = toldInsideTheCall || asking;
                results.push_back(r);
            });
            asking = false;
        }
        QVERIFY(line.model->requestLock(&kOwner, "SCPI 127.0.0.1:40222"));
        line.model->requestSetting(&kOwner, {60, 5});
        QTRY_COMPARE(results.size(), std::size_t(3));
        QVERIFY(!toldInsideTheCall);
        for (SettingResult r : results) QCOMPARE(r, SettingResult::Refused);
        QTRY_COMPARE(line.model->programmed(), (Codes{60, 5}));
        const std::vector<std::string> expected = {"write 0x3C", "write 0x05"};
        QCOMPARE(writesIn(line.script->calls), expected);
    }

    // A refused source that asks again as soon as each setting is refused (a locked-out client
    // flooding) does not hold up a poll: the refusals take their turns with it.
    void refusalsDoNotHoldUpThePoll() {
        ScriptedModel line;
        QVERIFY(line.model->requestLock(&kOwner, "SCPI 127.0.0.1:40222"));
        int refusals = 0;
        std::optional<int> refusalsWhenPolled;
        std::function<void()> ask = [&] {
            line.model->requestSetting(&kOther, {10, 1}, [&](SettingResult r) {
                if (r != SettingResult::Refused) return;
                // A poll asked for in the middle of the refusals.
                if (++refusals == 10)
                    line.model->requestPoll([&](bool) { refusalsWhenPolled = refusals; });
                if (refusals < 10000) ask();
            });
        };
        ask();
        QTRY_VERIFY(refusalsWhenPolled.has_value());
        QVERIFY2(*refusalsWhenPolled < 100, qPrintable(QString::number(*refusalsWhenPolled)));
        QTRY_COMPARE_WITH_TIMEOUT(refusals, 10000, 20000);
        QCOMPARE(writesIn(line.script->calls), std::vector<std::string>{});
    }

    // A watchdog fed more often than its delay never trips; left alone it trips once, switches
    // the supply off, refuses every source until cleared, and then lets settings through.
    void watchdogTripsWhenNotFedAndLatches() {
        ScriptedModel line;
        QVERIFY(line.set(&kOther, {50, 20}) == SettingResult::Confirmed);
        line.script->take();
        line.model->armWatchdog(200ms);
        QVERIFY(line.model->watchdogArmed());
        QCOMPARE(line.model->watchdogDelay(), 200ms);
        QElapsedTimer fed;
        fed.start();
        while (fed.elapsed() < 600) {
            line.model->feedWatchdog();
            QTest::qWait(50);
        }
        QVERIFY(!line.model->watchdogTripped());

        QTRY_VERIFY_WITH_TIMEOUT(line.model->watchdogTripped(), 2000);
        QTRY_COMPARE(line.model->programmed(), (Codes{0, 0}));
        QCOMPARE(line.model->watchdogTrips(), 1);
        const std::vector<std::string> off = {"write 0x00", "write 0x00"};
        QCOMPARE(writesIn(line.script->take()), off);
        QCOMPARE(line.model->refusalFor(&kOwner), Refusal::WatchdogTripped);
        QCOMPARE(line.set(&kOther, {50, 20}), SettingResult::Refused);
        QVERIFY(line.model->requestLock(&kOwner, "SCPI 127.0.0.1:40222"));
        QCOMPARE(line.set(&kOwner, {50, 20}), SettingResult::Refused);  // the owner too
        QTest::qWait(300);  // latched: no second trip while it holds
        QCOMPARE(line.model->watchdogTrips(), 1);
        QCOMPARE(writesIn(line.script->take()), std::vector<std::string>{});

        line.model->clearWatchdog();
        QCOMPARE(line.set(&kOwner, {50, 20}), SettingResult::Confirmed);
        QVERIFY(!line.model->watchdogTripped());
        line.model->disarmWatchdog();
        QTest::qWait(300);
        QVERIFY(!line.model->watchdogTripped());
    }

    // A trip during a flood of two sources on the link's thread: the setting on the wire ends,
    // every one waiting is refused, and 0 V / 0 A is the next and last thing written.
    void watchdogGoesAheadOfAFlood() {
        auto writing = std::make_unique<WritesBridge>(zdroj::SimulatedSupply::inRealTime());
        WritesBridge& bridge = *writing;
        SupplyModel model(std::make_unique<zdroj::SupplyLink>(std::move(writing)));
        model.open();
        model.start();
        std::vector<SettingResult> results;
        for (std::uint8_t v = 0; v < 5; ++v) {
            for (const char* source : {&kOwner, &kOther})
                model.requestSetting(source, {std::uint8_t(100 + v), 150},
                                     [&](SettingResult r) { results.push_back(r); });
        }
        model.armWatchdog(300ms);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), std::size_t(10), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(model.programmed(), (Codes{0, 0}), 2000);
        QTest::qWait(300);
        model.close();

        const auto confirmed = std::count(results.begin(), results.end(), SettingResult::Confirmed);
        const auto refused = std::count(results.begin(), results.end(), SettingResult::Refused);
        QVERIFY2(confirmed >= 1 && confirmed <= 3, qPrintable(QString::number(confirmed)));
        QCOMPARE(confirmed + refused, 10);
        // The start-up's two bytes, the settings confirmed, then the watchdog's, and nothing after.
        const std::vector<std::uint8_t> writes = bridge.writes();
        QCOMPARE(writes.size(), std::size_t(2 + 2 * confirmed + 2));
        QCOMPARE(writes[writes.size() - 2], std::uint8_t(0));
        QCOMPARE(writes.back(), std::uint8_t(0));
        QCOMPARE(writes[writes.size() - 3], std::uint8_t(150));
    }
};

QTEST_GUILESS_MAIN(AccessTest)
#include "access_test.moc"
