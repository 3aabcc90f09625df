// The list engine: steps sent on their planned times ahead of everything else, the rounds, the
// ends (count, abort, a trip, a loss, the watchdog, the close) with their end states on the wire,
// and every other source refused while a list runs. Scripted bridges run the exchanges on the
// test's thread; their waits take no time, the list's clock is the real one.
#include <QtTest>
#include <thread>

#include "model/supply_model.h"
#include "tests/support/scripted_bridge.h"

using zdroj::Codes;
using zdroj::Refusal;
using zdroj::SequenceEnd;
using zdroj::SequenceList;
using zdroj::SequenceOnTrip;
using zdroj::SequenceOutcome;
using zdroj::SequenceProblem;
using zdroj::SequenceStep;
using zdroj::SettingResult;
using zdroj::SupplyModel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SequenceOutcome)
Q_DECLARE_METATYPE(SequenceEnd)
Q_DECLARE_METATYPE(SequenceOnTrip)
Q_DECLARE_METATYPE(SequenceProblem)
Q_DECLARE_METATYPE(std::optional<long long>)

namespace {

const char kStarter = 'S';
const char kOther = 'X';

struct StepSeen {
    std::size_t step;
    long long round;
    qint64 plannedMs;
    qint64 lateMicros;
};

// A scripted supply that echoes every byte, polled every 100 ms, and what its list did.
struct ListFixture {
    std::shared_ptr<zdroj::test::BridgeScript> script =
        std::make_shared<zdroj::test::BridgeScript>();
    std::unique_ptr<SupplyModel> model;
    std::vector<StepSeen> steps;
    std::optional<SequenceOutcome> outcome;
    int ends = 0;

    ListFixture() {
        script->afterWrite = [script = script.get()](std::uint8_t byte) {
            script->received.push_back(byte);
        };
        model = std::make_unique<SupplyModel>(zdroj::test::scriptedLink(script),
                                              SupplyModel::Exchanges::OnModelThread);
        model->open();
        model->start();
        script->take();
        QObject::connect(model.get(), &SupplyModel::sequenceStepStarted,
                         [this](std::size_t step, long long round, qint64 planned, qint64 late) {
                             steps.push_back({step, round, planned, late});
                         });
        QObject::connect(model.get(), &SupplyModel::sequenceEnded, [this](SequenceOutcome o) {
            outcome = o;
            ++ends;
        });
    }
    // The bytes written since the last take, in decimal.
    QString takeWrites() {
        QStringList bytes;
        for (const std::string& call : script->take())
            if (call.rfind("write ", 0) == 0)
                bytes << QString::number(std::stoi(call.substr(6), nullptr, 16));
        return bytes.join(' ');
    }
};

SequenceList threeSteps(std::optional<long long> count, SequenceEnd end = SequenceEnd::Off,
                        SequenceOnTrip onTrip = SequenceOnTrip::Stop) {
    return {{{{10, 1}, 250ms}, {{20, 2}, 250ms}, {{30, 3}, 250ms}}, count, end, onTrip};
}

}  // namespace

class SequenceTest : public QObject {
    Q_OBJECT

  private slots:
    void check_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("dwellMs");
        QTest::addColumn<std::optional<long long>>("count");
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("current");
        QTest::addColumn<SequenceProblem>("problem");
        const std::optional<long long> one = 1;
        const std::optional<long long> infinite;
        QTest::newRow("the edges of the grid and of time")
            << 10000 << 3600 * 1000 << std::optional<long long>(1000000) << 240 << 200
            << SequenceProblem::None;
        QTest::newRow("the shortest dwell, infinite")
            << 1 << 250 << infinite << 0 << 0 << SequenceProblem::None;
        QTest::newRow("no steps") << 0 << 250 << one << 0 << 0 << SequenceProblem::NoSteps;
        QTest::newRow("one step too many")
            << 10001 << 250 << one << 0 << 0 << SequenceProblem::TooManySteps;
        QTest::newRow("dwell too short")
            << 1 << 249 << one << 0 << 0 << SequenceProblem::DwellTooShort;
        QTest::newRow("dwell too long")
            << 1 << 3600 * 1000 + 1 << one << 0 << 0 << SequenceProblem::DwellTooLong;
        QTest::newRow("no rounds") << 1 << 250 << std::optional<long long>(0) << 0 << 0
                                   << SequenceProblem::CountOutOfRange;
        QTest::newRow("rounds past a million") << 1 << 250 << std::optional<long long>(1000001) << 0
                                               << 0 << SequenceProblem::CountOutOfRange;
        QTest::newRow("24.1 V") << 1 << 250 << one << 241 << 0 << SequenceProblem::OffTheGrid;
        QTest::newRow("2.01 A") << 1 << 250 << one << 0 << 201 << SequenceProblem::OffTheGrid;
    }
    void check() {
        QFETCH(int, steps);
        QFETCH(int, dwellMs);
        QFETCH(std::optional<long long>, count);
        QFETCH(int, voltage);
        QFETCH(int, current);
        QFETCH(SequenceProblem, problem);
        SequenceList list;
        list.count = count;
        for (int i = 0; i < steps; ++i)
            list.steps.push_back({{std::uint8_t(i == steps - 1 ? voltage : 0),
                                   std::uint8_t(i == steps - 1 ? current : 0)},
                                  std::chrono::milliseconds(i == steps - 1 ? dwellMs : 250)});
        QCOMPARE(zdroj::checkSequence(list), problem);
        // A list found wrong never starts.
        ListFixture line;
        QCOMPARE(line.model->startSequence(&kStarter, list, "test"),
                 problem == SequenceProblem::None ? Refusal::None : Refusal::BadSequence);
        QCOMPARE(line.model->sequenceRunning(), problem == SequenceProblem::None);
    }

    // Three steps of 250 ms; at the start of step `at` (counted over the rounds) something
    // happens, once that step's setting is done. The wire shows every setting and the end state.
    void run_data() {
        QTest::addColumn<std::optional<long long>>("count");
        QTest::addColumn<SequenceEnd>("end");
        QTest::addColumn<SequenceOnTrip>("onTrip");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("at");
        QTest::addColumn<SequenceOutcome>("outcome");
        QTest::addColumn<QString>("wire");
        const std::optional<long long> one = 1;
        const auto off = SequenceEnd::Off;
        const auto hold = SequenceEnd::Hold;
        const auto stop = SequenceOnTrip::Stop;
        const auto cont = SequenceOnTrip::Continue;
        QTest::newRow("one round, off")
            << one << off << stop << "" << 0 << SequenceOutcome::Completed << "10 1 20 2 30 3 0 0";
        QTest::newRow("two rounds, hold")
            << std::optional<long long>(2) << hold << stop << "" << 0 << SequenceOutcome::Completed
            << "10 1 20 2 30 3 10 1 20 2 30 3";
        QTest::newRow("infinite, aborted in the second round")
            << std::optional<long long>() << off << stop << "abort" << 4 << SequenceOutcome::Aborted
            << "10 1 20 2 30 3 10 1 20 2 0 0";
        QTest::newRow("aborted, hold")
            << one << hold << stop << "abort" << 1 << SequenceOutcome::Aborted << "10 1 20 2";
        QTest::newRow("a trip stops it")
            << one << off << stop << "trip" << 1 << SequenceOutcome::Tripped << "10 1 20 2 0 0";
        QTest::newRow("a trip, hold")
            << one << hold << stop << "trip" << 1 << SequenceOutcome::Tripped << "10 1 20 2";
        QTest::newRow("a trip, it goes on") << one << off << cont << "trip" << 1
                                            << SequenceOutcome::Completed << "10 1 20 2 30 3 0 0";
        QTest::newRow("the supply lost")
            << one << off << stop << "lost" << 1 << SequenceOutcome::Lost << "10 1 20 2";
        QTest::newRow("the watchdog") << one << hold << stop << "watchdog" << 1
                                      << SequenceOutcome::WatchdogTripped << "10 1 20 2 0 0";
        QTest::newRow("the close")
            << one << off << stop << "close" << 1 << SequenceOutcome::Closed << "10 1 20 2 0 0";
        QTest::newRow("the close, hold")
            << one << hold << stop << "close" << 1 << SequenceOutcome::Closed << "10 1 20 2";
    }
    void run() {
        QFETCH(std::optional<long long>, count);
        QFETCH(SequenceEnd, end);
        QFETCH(SequenceOnTrip, onTrip);
        QFETCH(QString, event);
        QFETCH(int, at);
        QFETCH(SequenceOutcome, outcome);
        QFETCH(QString, wire);
        ListFixture line;
        SupplyModel& model = *line.model;
        QObject::connect(&model, &SupplyModel::sequenceStepStarted, [&] {
            if (int(line.steps.size()) != at + 1) return;
            QTimer::singleShot(0, &model, [&] {
                if (event == "abort") QVERIFY(model.abortSequence(&kOther));
                if (event == "trip") line.script->idleStatus = zdroj::protocol::kCtsFuseTripped;
                if (event == "lost") line.script->gone = true;
                if (event == "watchdog") model.armWatchdog(20ms);
                if (event == "close") model.close();
            });
        });
        QCOMPARE(model.startSequence(&kStarter, threeSteps(count, end, onTrip), "test"),
                 Refusal::None);
        QVERIFY(model.sequenceRunning());
        QTRY_VERIFY_WITH_TIMEOUT(line.outcome.has_value(), 10000);
        QCOMPARE(*line.outcome, outcome);
        QVERIFY(!model.sequenceRunning());
        QVERIFY(!model.sequenceProgress());
        QTest::qWait(400);  // nothing more goes out, nor is told
        QCOMPARE(line.takeWrites(), wire);
        QCOMPARE(line.ends, 1);
        QCOMPARE(model.sequenceStepsDone(), qint64(line.steps.size()));
    }

    // Each step is planned at the start + the dwells before it, whatever the steps before took:
    // a step held up on the wire is late, and the one after it is on its plan again.
    void plannedTimesNeverDrift() {
        ListFixture line;
        // The second step's exchange takes 350 ms of its 250 ms dwell: the third starts 100 ms
        // late.
        line.script->afterWrite = [script = line.script.get()](std::uint8_t byte) {
            script->received.push_back(byte);
            if (byte == 20) std::this_thread::sleep_for(350ms);
        };
        SequenceList list{{{{10, 1}, 250ms}, {{20, 2}, 250ms}, {{30, 3}, 400ms}}, 2};
        QCOMPARE(line.model->startSequence(&kStarter, list, "test"), Refusal::None);
        const qint64 started = line.model->sequenceProgress()->startedMs;
        QCOMPARE(line.model->sequenceProgress()->endsMs, started + 2 * 900);
        QTRY_VERIFY_WITH_TIMEOUT(line.outcome.has_value(), 10000);
        QCOMPARE(*line.outcome, SequenceOutcome::Completed);
        const std::vector<qint64> offsets = {0, 250, 500, 900, 1150, 1400};
        QCOMPARE(line.steps.size(), offsets.size());
        for (std::size_t n = 0; n < offsets.size(); ++n) {
            QCOMPARE(line.steps[n].step, n % 3);
            QCOMPARE(line.steps[n].round, qint64(n / 3));
            QCOMPARE(line.steps[n].plannedMs - started, offsets[n]);
            const qint64 late = line.steps[n].lateMicros;
            QVERIFY2(late >= 0, qPrintable(QString::number(late)));
            if (n % 3 == 2) {
                QVERIFY2(late >= 99000, qPrintable(QString::number(late)));
                continue;
            }
            // Far less than the 100 ms a drift would carry on (a generous bound: the figure
            // itself is the bench's).
            QVERIFY2(late < 50000, qPrintable(QString::number(late)));
        }
        QCOMPARE(line.takeWrites(), "10 1 20 2 30 3 10 1 20 2 30 3 0 0");
    }

    // While a list runs every source is refused and nothing of theirs reaches the wire, a second
    // list too; the list outlives its starter; a source locked out may not stop it.
    void whileRunning() {
        ListFixture line;
        SupplyModel& model = *line.model;
        QVERIFY(model.requestLock(&kStarter, "SCPI 127.0.0.1:40222"));
        QCOMPARE(model.startSequence(&kStarter, threeSteps(1), "SCPI 127.0.0.1:40222"),
                 Refusal::None);
        std::optional<SettingResult> other, starter;
        model.requestSetting(&kOther, {99, 9}, [&](SettingResult r) { other = r; });
        model.requestSetting(&kStarter, {98, 8}, [&](SettingResult r) { starter = r; });
        QTRY_VERIFY(other && starter);
        QCOMPARE(*other, SettingResult::Refused);
        QCOMPARE(*starter, SettingResult::Refused);
        QCOMPARE(model.refusalFor(&kStarter), Refusal::SequenceRunning);
        QCOMPARE(model.refusalFor(&kOther), Refusal::Locked);
        QCOMPARE(model.startSequence(&kStarter, threeSteps(1), "again"), Refusal::SequenceRunning);
        QVERIFY(!model.abortSequence(&kOther));

        const std::optional<zdroj::SequenceProgress> progress = model.sequenceProgress();
        QVERIFY(progress);
        QCOMPARE(progress->steps, std::size_t(3));
        QCOMPARE(progress->rounds, std::optional<long long>(1));
        QCOMPARE(progress->starter, QString("SCPI 127.0.0.1:40222"));
        QCOMPARE(progress->endsMs, progress->startedMs + 750);
        QCOMPARE(model.sequenceList()->steps.size(), std::size_t(3));

        // The starter goes: its settings dropped, its lock released; the list goes on.
        model.dropSettings(&kStarter);
        model.releaseLock(&kStarter);
        QTRY_COMPARE(model.sequenceProgress()->step, std::size_t(2));
        QCOMPARE(model.sequenceProgress()->nextStepMs, progress->startedMs + 750);
        QVERIFY(model.abortSequence(&kOther));
        QTRY_VERIFY(line.outcome);
        QCOMPARE(*line.outcome, SequenceOutcome::Aborted);
        QCOMPARE(line.takeWrites(), "10 1 20 2 30 3 0 0");
        QCOMPARE(model.refusalFor(&kOther), Refusal::None);
        QCOMPARE(model.sequenceList(), nullptr);
    }

    // Each step counts in every bucket whose bound it does not pass, a bound itself included;
    // past the last bound only in the count and the sum.
    void latenessHistogram() {
        zdroj::StepLateness lateness;
        for (const qint64 late : {0, 1000, 1001, -5, 250000}) lateness.add(late);
        QCOMPARE(lateness.atOrBelow(0), 3u);  // 1 ms: 0, 1000 and the early one
        QCOMPARE(lateness.atOrBelow(1), 4u);  // 2 ms
        QCOMPARE(lateness.atOrBelow(7), 4u);  // 200 ms
        QCOMPARE(lateness.count(), 5u);
        QCOMPARE(lateness.sumMicros(), 252001);
    }

    // A list is not started for a source the lock or the watchdog refuses, nor on a lost supply.
    void startRefused() {
        ListFixture line;
        SupplyModel& model = *line.model;
        QVERIFY(model.requestLock(&kOther, "web 192.168.1.7:51000"));
        QCOMPARE(model.startSequence(&kStarter, threeSteps(1), "test"), Refusal::Locked);
        model.releaseLock(&kOther);
        model.armWatchdog(10ms);
        QTRY_VERIFY(model.watchdogTripped());
        QCOMPARE(model.startSequence(&kStarter, threeSteps(1), "test"), Refusal::WatchdogTripped);
        model.disarmWatchdog();
        model.clearWatchdog();
        line.script->gone = true;
        QTRY_VERIFY(model.supplyLost());
        QCOMPARE(model.startSequence(&kStarter, threeSteps(1), "test"), Refusal::SupplyLost);
        QVERIFY(!model.sequenceRunning());
    }
};

QTEST_GUILESS_MAIN(SequenceTest)
#include "sequence_test.moc"
