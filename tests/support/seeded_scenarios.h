#pragma once

#include <QtTest>
#include <cstdint>
#include <functional>
#include <initializer_list>

// The frame of the seeded fault scenarios (tests/faults/): the seeds 1 to N in order, where a
// failure happened (its seed and step), and the counts that show each fault model still bit.
namespace zdroj::test {

// Where a scenario is: its seed, and its step as the suite names them ("operation", "event").
struct ScenarioPlace {
    std::uint32_t seed = 0;
    const char* stepName = "step";
    int step = 0;  // 0 before the first

    QString failure(const char* what) const {
        return QStringLiteral("seed %1, %2 %3: %4")
            .arg(seed)
            .arg(QLatin1String(stepName))
            .arg(step)
            .arg(QString::fromUtf8(what));
    }
};

// Runs `scenario` for the seeds 1 to `count` in order, stopping after the first that failed, so
// that the failure names one seed to replay. True when every scenario passed.
inline bool runSeededScenarios(std::uint32_t count, const char* stepName,
                               const std::function<void(ScenarioPlace&)>& scenario) {
    for (std::uint32_t seed = 1; seed <= count; ++seed) {
        ScenarioPlace place{seed, stepName, 0};
        scenario(place);
        if (QTest::currentTestFailed()) return false;
    }
    return true;
}

// How often the scenarios went through something, and what.
struct SeenCount {
    const char* what;
    int count;
};

// Prints the counts, and fails at the first that stayed at zero: a fault model that stopped
// biting leaves its paths untried while every scenario still passes.
inline void expectEverySeen(std::initializer_list<SeenCount> counts) {
    QStringList told;
    for (const SeenCount& seen : counts)
        told << QStringLiteral("%1 %2").arg(QLatin1String(seen.what)).arg(seen.count);
    qInfo("%s", qPrintable(told.join(QStringLiteral(", "))));
    for (const SeenCount& seen : counts) QVERIFY2(seen.count > 0, seen.what);
}

}  // namespace zdroj::test

// Inside a scenario, with its ScenarioPlace named `scenario` in scope: fails the test with the
// seed and the step unless `condition` holds ...
#define EXPECT(condition, what)                                      \
    do {                                                             \
        if (!(condition)) QFAIL(qPrintable(scenario.failure(what))); \
    } while (false)

// ... or unless `check`, which returns what it found broken, returns nullptr.
#define EXPECT_KEPT(check)                                       \
    do {                                                         \
        if (const char* broken = (check)) EXPECT(false, broken); \
    } while (false)
