// The page's history: a day at one change a second fits and stays within 16 MB, the oldest
// points go first once the ring is full, and the points come back in order from any time on,
// across the ring's wrap, with times that strictly grow.
#include <QtTest>

#include "web/history.h"

using zdroj::web::History;
using zdroj::web::HistoryPoint;

namespace {

HistoryPoint at(std::int64_t timeMs, std::int16_t voltage = 0) {
    HistoryPoint point;
    point.timeMs = timeMs;
    point.reportedVoltageCode = voltage;
    return point;
}

std::vector<std::int64_t> timesOf(const std::vector<HistoryPoint>& points) {
    std::vector<std::int64_t> times;
    for (const HistoryPoint& point : points) times.push_back(point.timeMs);
    return times;
}

}  // namespace

class HistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void aDayFitsInSixteenMegabytes() {
        History history;
        QVERIFY(history.capacity() * sizeof(HistoryPoint) <= 16u * 1024 * 1024);
        const std::int64_t day = 24 * 3600;
        for (std::int64_t second = 0; second < day; ++second) history.append(at(second * 1000));
        QCOMPARE(history.size(), std::size_t(day));
        const auto all = history.since(0);
        QCOMPARE(all.front().timeMs, 0);
        QCOMPARE(all.back().timeMs, (day - 1) * 1000);
        // Past its capacity the ring holds no more.
        for (std::size_t i = 0; i < history.capacity(); ++i) history.append(at(day * 1000 + i));
        QCOMPARE(history.size(), history.capacity());
        QCOMPARE(history.since(0).front().timeMs, std::int64_t(day * 1000));
    }

    void sinceAcrossTheWrap_data() {
        QTest::addColumn<int>("appended");  // times 10, 20, ... into a ring of 4
        QTest::addColumn<qint64>("from");
        QTest::addColumn<std::vector<std::int64_t>>("expected");
        QTest::newRow("not full, all") << 3 << qint64(0) << std::vector<std::int64_t>{10, 20, 30};
        QTest::newRow("full, all") << 4 << qint64(0) << std::vector<std::int64_t>{10, 20, 30, 40};
        QTest::newRow("wrapped, oldest gone")
            << 6 << qint64(0) << std::vector<std::int64_t>{30, 40, 50, 60};
        QTest::newRow("wrapped, from inside the wrap")
            << 6 << qint64(45) << std::vector<std::int64_t>{50, 60};
        QTest::newRow("wrapped, from a point's own time")
            << 7 << qint64(50) << std::vector<std::int64_t>{50, 60, 70};
        QTest::newRow("after the newest") << 6 << qint64(61) << std::vector<std::int64_t>{};
        QTest::newRow("empty") << 0 << qint64(0) << std::vector<std::int64_t>{};
    }
    void sinceAcrossTheWrap() {
        QFETCH(int, appended);
        QFETCH(qint64, from);
        QFETCH(std::vector<std::int64_t>, expected);
        History history(4);
        for (int i = 1; i <= appended; ++i) history.append(at(i * 10, std::int16_t(i)));
        QCOMPARE(timesOf(history.since(from)), expected);
        if (appended > 0) QCOMPARE(history.last().reportedVoltageCode, std::int16_t(appended));
    }

    void timesStrictlyGrow() {
        History history(8);
        history.append(at(100));
        history.append(at(100));  // two changes in one millisecond
        history.append(at(50));   // the clock set back
        history.append(at(200));
        QCOMPARE(timesOf(history.since(0)), (std::vector<std::int64_t>{100, 101, 102, 200}));
        // A page that has the point at 101 asks for those after it and misses none.
        QCOMPARE(timesOf(history.since(102)), (std::vector<std::int64_t>{102, 200}));
    }
};

QTEST_APPLESS_MAIN(HistoryTest)
#include "history_test.moc"
