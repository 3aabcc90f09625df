// The model's line of exchanges: settings served in turn by source, polls ahead of the settings
// waiting, one exchange at a time on the wire while the event loop goes on, a close that drops
// what waits, and a loss that answers what waits without the link. Scripted bridges run the
// exchanges on the test's thread; the simulated supply in real time runs them on the link's own.
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "link/simulated_supply.h"
#include "model/supply_model.h"
#include "tests/support/scripted_bridge.h"

using zdroj::Codes;
using zdroj::SettingResult;
using zdroj::SupplyModel;
using zdroj::test::BridgeScript;

namespace {

// A bridge that notes every call, safe to read from the test's thread while the link's thread
// makes them.
class RecordingBridge : public zdroj::Bridge {
  public:
    explicit RecordingBridge(std::unique_ptr<zdroj::Bridge> inner) : inner_(std::move(inner)) {}

    std::vector<std::string> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::atomic<bool> inSetting{false};  // between a setting's first byte and its last echo
    std::atomic<int> writes{0};

    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override {
        note("open");
        return inner_->openByDescription(description, serial);
    }
    bool setBaudRate(int baud) override { return inner_->setBaudRate(baud); }
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override {
        return inner_->setTimeouts(read, write);
    }
    bool writeByte(std::uint8_t byte) override {
        note("write " + zdroj::test::hexByte(byte));
        // The start-up's two bytes are not a setting; every later pair is.
        if (++writes > 2 && writes % 2 == 1) inSetting = true;
        return inner_->writeByte(byte);
    }
    std::optional<std::uint8_t> readByte() override {
        note("read");
        const std::optional<std::uint8_t> byte = inner_->readByte();
        if (writes > 2 && writes % 2 == 0) inSetting = false;
        return byte;
    }
    std::optional<std::uint16_t> modemStatus() override {
        note("status");
        return inner_->modemStatus();
    }
    bool discardReceived() override {
        note("discard");
        return inner_->discardReceived();
    }
    bool deviceGone() const override { return inner_->deviceGone(); }
    void close() override {
        note("close");
        inner_->close();
    }

  private:
    void note(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::unique_ptr<zdroj::Bridge> inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A setting's calls from its first byte to its last echo, as indices into the calls.
struct Span {
    std::size_t first;
    std::size_t last;
};

// The settings among `calls`, after the start-up's two bytes: each pair of writes with the read
// after the second.
std::vector<Span> settingsIn(const std::vector<std::string>& calls) {
    std::vector<Span> spans;
    int writes = 0;
    bool inSetting = false;
    std::size_t first = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("write ", 0) == 0 && ++writes > 2) {
            if (writes % 2 == 1) {
                first = i;
                inSetting = true;
            }
            continue;
        }
        if (calls[i] == "read" && inSetting && writes % 2 == 0) {
            spans.push_back({first, i});
            inSetting = false;
        }
    }
    return spans;
}

// A model over a scripted bridge that echoes every byte, its exchanges on the test's thread.
struct ScriptedModel {
    std::shared_ptr<BridgeScript> script = std::make_shared<BridgeScript>();
    std::unique_ptr<SupplyModel> model;
    std::vector<Codes> served;  // every setting's codes in the order they ended
    std::vector<SettingResult> results;

    ScriptedModel() {
        script->afterWrite = [script = script.get()](std::uint8_t byte) {
            script->received.push_back(byte);
        };
        model = std::make_unique<SupplyModel>(zdroj::test::scriptedLink(script),
                                              SupplyModel::Exchanges::OnModelThread);
        QObject::connect(model.get(), &SupplyModel::settingDone, model.get(),
                         [this](Codes codes, SettingResult result) {
                             served.push_back(codes);
                             results.push_back(result);
                         });
    }
    void open() {
        model->open();
        script->take();
    }
    bool servedAll(std::size_t count) {
        return QTest::qWaitFor([&] { return served.size() >= count; }, 5000);
    }
};

// A supply on the link's own thread whose modem lines the test sets; it echoes every byte and
// offers the values 0x50, 0x60. A read of values can be made to wait for the test (at most 5 s,
// then it gets nothing), to see what the model told before it.
class LinesBridge : public zdroj::Bridge {
  public:
    std::atomic<std::uint16_t> lines{0};
    std::atomic<int> statusReads{0};
    std::atomic<int> writes{0};
    std::atomic<bool> valuesWaitForTest{false};

    void letValuesBeRead() {
        {
            const std::lock_guard lock(mutex_);
            valuesMayBeRead_ = true;
        }
        changed_.notify_all();
    }

    bool openByDescription(const std::string&, const std::optional<std::string>&) override {
        return true;
    }
    bool setBaudRate(int) override { return true; }
    bool setTimeouts(std::chrono::milliseconds, std::chrono::milliseconds) override { return true; }
    bool writeByte(std::uint8_t byte) override {
        const std::lock_guard lock(mutex_);
        echoes_.push_back(byte);
        ++writes;
        return true;
    }
    std::optional<std::uint8_t> readByte() override {
        std::unique_lock lock(mutex_);
        if (!echoes_.empty()) {
            const std::uint8_t echo = echoes_.front();
            echoes_.pop_front();
            return echo;
        }
        if (valuesWaitForTest &&
            !changed_.wait_for(lock, std::chrono::seconds(5), [this] { return valuesMayBeRead_; }))
            return std::nullopt;
        return std::exchange(secondValue_, !secondValue_) ? 0x60 : 0x50;
    }
    std::optional<std::uint16_t> modemStatus() override {
        ++statusReads;
        return lines.load();
    }
    bool discardReceived() override {
        const std::lock_guard lock(mutex_);
        echoes_.clear();
        return true;
    }
    bool deviceGone() const override { return false; }
    void close() override {}

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint8_t> echoes_;
    bool secondValue_ = false;
    bool valuesMayBeRead_ = false;
};

// A model over a LinesBridge on the link's own thread, polled only when the test ticks its
// timer (whose own interval is an hour).
struct LinesModel {
    LinesBridge* bridge = nullptr;
    std::unique_ptr<SupplyModel> model;
    std::vector<bool> polls;  // every poll told, its fuse
    std::vector<bool> fuse;   // every change of the fuse told

    LinesModel() {
        auto owned = std::make_unique<LinesBridge>();
        bridge = owned.get();
        model =
            std::make_unique<SupplyModel>(std::make_unique<zdroj::SupplyLink>(std::move(owned)));
        QObject::connect(model.get(), &SupplyModel::polled, model.get(),
                         [this](bool tripped) { polls.push_back(tripped); });
        QObject::connect(model.get(), &SupplyModel::fuseChanged, model.get(),
                         [this](bool tripped) { fuse.push_back(tripped); });
        model->open();
        model->start(std::chrono::hours(1));
    }
    // What the timer's tick does; returns once the poll it made has read the lines.
    bool tick() {
        const int before = bridge->statusReads;
        QMetaObject::invokeMethod(model->findChild<QTimer*>(QStringLiteral("Casovac")), "timeout");
        return QTest::qWaitFor([&] { return bridge->statusReads > before; }, 5000);
    }
};

// The sources of the tests, each a distinct address.
const char kSourceA = 'A';
const char kSourceB = 'B';
const char kSourceC = 'C';

}  // namespace

class SupplyModelTest : public QObject {
    Q_OBJECT

  private slots:
    // Two sources flood the line; a third's one setting is served within one round of turns,
    // whether it asks with the floods or once they are under way.
    void turns_data() {
        QTest::addColumn<bool>("thirdAsksLater");
        QTest::addColumn<QList<int>>("order");  // the voltage codes as served
        QTest::newRow("asked with the floods")
            << false << QList<int>{10, 20, 30, 11, 21, 12, 22, 13, 23};
        // Asked when the first setting ended: after at most one more of each other source.
        QTest::newRow("asked during the floods")
            << true << QList<int>{10, 20, 11, 30, 21, 12, 22, 13, 23};
    }
    void turns() {
        QFETCH(bool, thirdAsksLater);
        QFETCH(QList<int>, order);
        ScriptedModel line;
        line.open();
        const auto third = [&] { line.model->requestSetting(&kSourceC, {30, 3}); };
        bool thirdAsked = false;
        for (int i = 0; i < 4; ++i) {
            line.model->requestSetting(&kSourceA, {std::uint8_t(10 + i), 1}, [&](SettingResult) {
                if (thirdAsksLater && !std::exchange(thirdAsked, true)) third();
            });
        }
        for (int i = 0; i < 4; ++i)
            line.model->requestSetting(&kSourceB, {std::uint8_t(20 + i), 2});
        if (!thirdAsksLater) third();

        QVERIFY(line.servedAll(9));
        QList<int> served;
        for (const Codes& codes : line.served) served << codes.voltageCode;
        QCOMPARE(served, order);
        QVERIFY(std::all_of(line.results.begin(), line.results.end(),
                            [](SettingResult r) { return r == SettingResult::Confirmed; }));
        // Each setting's two bytes went out together, in the order served.
        QCOMPARE(line.script->calls.size(), std::size_t(9 * 8));
        QCOMPARE(line.model->settingsConfirmed(), 9);
        QCOMPARE(line.model->programmed(), (Codes{23, 2}));
    }

    // A poll asked for while settings wait goes ahead of the next one, never inside one; a model
    // that was not started reads no lines inside the settings' waits either.
    void aPollGoesAheadOfTheSettingsWaiting() {
        ScriptedModel line;
        line.open();
        bool polled = false;
        line.model->requestSetting(&kSourceA, {10, 1}, [&](SettingResult) {
            line.model->requestPoll([&](bool answered) { polled = answered; });
        });
        line.model->requestSetting(&kSourceA, {11, 1});
        line.model->requestSetting(&kSourceB, {20, 2});
        QVERIFY(line.servedAll(3));
        QVERIFY(polled);
        std::vector<std::string> calls = line.script->take();
        std::erase_if(calls, [](const std::string& c) { return c.rfind("sleep", 0) == 0; });
        const std::vector<std::string> expected = {
            "discard",    "write 0x0A", "read",    "discard",    "write 0x01", "read", "status",
            "discard",    "write 0x14", "read",    "discard",    "write 0x02", "read", "discard",
            "write 0x0B", "read",       "discard", "write 0x01", "read"};
        QCOMPARE(calls, expected);
    }

    // The values the supply reports are told whenever they change, also when the readouts
    // stay as they were because a confirmed setting put the same codes there before.
    void reportedValuesAreToldWhenTheyChange() {
        ScriptedModel line;
        line.open();
        std::vector<Codes> reported;
        int readoutChanges = 0;
        QObject::connect(line.model.get(), &SupplyModel::reportedChanged, line.model.get(),
                         [&](Codes codes) { reported.push_back(codes); });
        line.model->requestSetting(&kSourceA, {120, 100});
        QVERIFY(line.servedAll(1));
        QObject::connect(line.model.get(), &SupplyModel::readoutsChanged, line.model.get(),
                         [&](Codes) { ++readoutChanges; });
        const auto pollWith = [&](std::uint8_t volts, std::uint8_t amperes) {
            line.script->statuses.push_back(zdroj::protocol::kDsrValuesWaiting);
            line.script->reads.push_back(volts);
            line.script->reads.push_back(amperes);
            bool answered = false;
            line.model->requestPoll([&](bool polled) { answered = polled; });
            return QTest::qWaitFor([&] { return answered; }, 5000);
        };
        QVERIFY(pollWith(120, 100));
        QVERIFY(pollWith(120, 100));
        QVERIFY(pollWith(118, 100));
        const std::vector<Codes> expected = {{120, 100}, {118, 100}};
        QCOMPARE(reported, expected);
        QCOMPARE(readoutChanges, 1);  // only the 11.8 V
        QCOMPARE(line.model->reported(), (std::optional<Codes>{{118, 100}}));
    }

    // A source gone: its settings that wait are dropped and told to nobody; the one on the wire
    // ends as it would.
    void droppedSettingsAreNeverServed() {
        ScriptedModel line;
        line.open();
        int toldA = 0;
        line.model->requestSetting(&kSourceA, {10, 1}, [&](SettingResult) {
            ++toldA;
            line.model->dropSettings(&kSourceA);
        });
        line.model->requestSetting(&kSourceA, {11, 1}, [&](SettingResult) { ++toldA; });
        line.model->requestSetting(&kSourceB, {20, 2});
        line.model->requestSetting(&kSourceA, {12, 1}, [&](SettingResult) { ++toldA; });
        QVERIFY(line.servedAll(2));
        QTest::qWait(50);  // time for anything still queued to run
        QCOMPARE(toldA, 1);
        QCOMPARE(line.served.size(), std::size_t(2));
        QCOMPARE(line.served.back(), (Codes{20, 2}));
    }

    // A supply found gone during the open is told once the loop runs, to whoever connected
    // after the open, and a setting asked for then is Lost without a byte sent.
    void aLossAtTheOpenIsToldAndAnswersWhatWaits() {
        ScriptedModel line;
        line.script->gone = true;
        line.open();
        QVERIFY(line.model->supplyLost());
        int lost = 0;
        QObject::connect(line.model.get(), &SupplyModel::lost, [&] { ++lost; });
        std::optional<SettingResult> result;
        line.model->requestSetting(&kSourceA, {10, 1}, [&](SettingResult r) { result = r; });
        bool pollAnswered = true;
        bool polled = false;
        line.model->requestPoll([&](bool answered) {
            polled = true;
            pollAnswered = answered;
        });
        QTRY_VERIFY(result && polled);
        QCOMPARE(*result, SettingResult::Lost);
        QVERIFY(!pollAnswered);
        QTRY_COMPARE(lost, 1);
        QTest::qWait(50);
        QCOMPARE(lost, 1);
        QCOMPARE(line.script->calls, std::vector<std::string>{});
    }

    // On the link's own thread with the supply's real waits: the loop serves its events while a
    // setting is on the wire, a poll comes between every two settings of a flood, never inside
    // one, the lines are read inside every setting's waits (after a byte, before its echo) and
    // nowhere else in it, and the readouts end at the last setting.
    void floodOnTheLinkThread() {
        auto recording = std::make_unique<RecordingBridge>(zdroj::SimulatedSupply::inRealTime());
        RecordingBridge& bridge = *recording;
        SupplyModel model(std::make_unique<zdroj::SupplyLink>(std::move(recording)));
        model.open();
        model.start();
        int served = 0;
        QObject::connect(&model, &SupplyModel::settingDone, [&] { ++served; });
        bool loopServedDuringASetting = false;
        QTimer looking;
        QObject::connect(&looking, &QTimer::timeout, [&] {
            loopServedDuringASetting = loopServedDuringASetting || bridge.inSetting;
        });
        looking.start(5);
        for (int i = 0; i < 4; ++i) {
            model.requestSetting(&kSourceA, {std::uint8_t(10 + i), 200});
            model.requestSetting(&kSourceB, {std::uint8_t(20 + i), 200});
        }

        QTRY_VERIFY_WITH_TIMEOUT(served == 8, 30000);
        model.close();
        QVERIFY(loopServedDuringASetting);
        const std::vector<std::string> calls = bridge.calls();
        const std::vector<Span> settings = settingsIn(calls);
        QCOMPARE(settings.size(), std::size_t(8));
        for (std::size_t s = 0; s < settings.size(); ++s) {
            int linesRead = 0;
            for (std::size_t i = settings[s].first; i < settings[s].last; ++i) {
                if (calls[i] != "status") continue;
                ++linesRead;
                const bool inAWait =
                    calls[i - 1].rfind("write ", 0) == 0 || calls[i - 1] == "status";
                QVERIFY2(inAWait, qPrintable(QString("setting %1, call %2").arg(s).arg(i)));
            }
            QVERIFY2(linesRead > 0, qPrintable(QString::number(s)));
            if (s == 0) continue;
            const auto between = std::find(calls.begin() + settings[s - 1].last,
                                           calls.begin() + settings[s].first, "status");
            QVERIFY2(between != calls.begin() + settings[s].first, qPrintable(QString::number(s)));
        }
        QCOMPARE(model.readouts(), (Codes{23, 200}));
        QCOMPARE(calls.back(), std::string("close"));
    }

    // On the link's own thread each poll is told back once, and a quiet one (the fuse clear as
    // before, no values) may wait for the loop's next wake; news never waits for a tick: a trip,
    // its clearing, and the fuse before the values are read (each read here waits until the
    // test has heard the poll).
    void pollsToldOnTheLinkThread() {
        LinesModel line;
        QVERIFY(line.tick());
        QVERIFY(line.tick());
        // The first poll is told at the latest when the second is made.
        QTRY_VERIFY_WITH_TIMEOUT(!line.polls.empty(), 5000);

        const std::size_t toldBefore = line.polls.size();
        line.bridge->lines = zdroj::protocol::kCtsFuseTripped;
        QVERIFY(line.tick());
        // No further tick: the trip and every poll before it are told by themselves.
        QTRY_COMPARE_WITH_TIMEOUT(line.fuse, std::vector<bool>{true}, 5000);
        QCOMPARE(line.polls.size(), toldBefore + 2);
        QCOMPARE(line.polls.back(), true);

        line.bridge->lines = 0;
        QVERIFY(line.tick());
        QTRY_COMPARE_WITH_TIMEOUT(line.fuse, (std::vector<bool>{true, false}), 5000);

        line.bridge->valuesWaitForTest = true;
        QObject::connect(line.model.get(), &SupplyModel::polled, line.model.get(),
                         [&line] { line.bridge->letValuesBeRead(); });
        line.bridge->lines = zdroj::protocol::kCtsFuseTripped | zdroj::protocol::kDsrValuesWaiting;
        QVERIFY(line.tick());
        QTRY_COMPARE_WITH_TIMEOUT(line.model->reported(), std::optional<Codes>(Codes{0x50, 0x60}),
                                  4000);
        QCOMPARE(line.fuse, (std::vector<bool>{true, false, true}));
        line.model->close();
    }

    // Whoever wants the wire while a quiet poll's end is held gets it without waiting for a
    // tick: settings waiting behind the poll, a setting asked for later, a poll asked for.
    void aHeldPollGivesWayToWhoeverWaits() {
        LinesModel line;
        QVERIFY(line.tick());  // the first poll is news: told at once
        int served = 0;
        for (std::uint8_t code : {8, 9})
            line.model->requestSetting(&kSourceA, {code, 1}, [&](SettingResult) { ++served; });
        QTRY_VERIFY_WITH_TIMEOUT(line.bridge->writes > 2, 5000);  // the first on the wire
        QVERIFY(line.tick());                                     // a poll between the two settings
        QTRY_COMPARE_WITH_TIMEOUT(served, 2, 5000);

        QVERIFY(line.tick());
        QTest::qWait(20);  // the poll ends and its end is held
        bool setting = false;
        line.model->requestSetting(&kSourceA, {10, 1}, [&](SettingResult result) {
            setting = result == SettingResult::Confirmed;
        });
        QTRY_VERIFY_WITH_TIMEOUT(setting, 5000);
        QVERIFY(!line.polls.empty());

        QVERIFY(line.tick());
        QTest::qWait(20);
        bool answered = false;
        line.model->requestPoll([&](bool polled) { answered = polled; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        line.model->close();
    }

    // A close while settings wait (a closing signal): the setting on the wire ends, none after
    // it begins, nothing is told, and the bridge is closed once.
    void closeWhileSettingsWait() {
        auto recording = std::make_unique<RecordingBridge>(zdroj::SimulatedSupply::inRealTime());
        RecordingBridge& bridge = *recording;
        SupplyModel model(std::make_unique<zdroj::SupplyLink>(std::move(recording)));
        model.open();
        model.start();
        int told = 0;
        for (int i = 0; i < 6; ++i)
            model.requestSetting(i % 2 ? &kSourceA : &kSourceB, {std::uint8_t(10 + i), 200},
                                 [&](SettingResult) { ++told; });
        QTRY_VERIFY_WITH_TIMEOUT(bridge.inSetting, 10000);

        QElapsedTimer closing;
        closing.start();
        model.close();
        qInfo("close with a setting on the wire and five waiting: %lld ms", closing.elapsed());
        QTest::qWait(50);

        QCOMPARE(told, 0);
        const std::vector<std::string> calls = bridge.calls();
        QCOMPARE(settingsIn(calls).size(), std::size_t(1));
        QCOMPARE(bridge.writes.load(), 4);  // the start-up's two bytes and one setting's
        QCOMPARE(std::count(calls.begin(), calls.end(), "close"), 1);
        QCOMPARE(calls.back(), std::string("close"));
        QVERIFY(!model.isOpen());
    }
};

QTEST_GUILESS_MAIN(SupplyModelTest)
#include "supply_model_test.moc"
