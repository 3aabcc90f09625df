// QBENCHMARK: the /metrics text made from a reading, the program's own share of a scrape
// (bench/metrics_measure.py times the whole request from its client).
#include <QtTest>

#include "web/metrics.h"

class MetricsBench : public QObject {
    Q_OBJECT

  private slots:
    void metricsText() {
        zdroj::web::MetricsReading reading;
        reading.supplyUp = true;
        reading.fuseTrips = 12;
        reading.reported = zdroj::Codes{123, 150};
        reading.programmed = zdroj::Codes{123, 150};
        reading.settingsConfirmed = 40;
        reading.settingsFailed = 1;
        reading.refusedTokens = 0;
        reading.serial = "ZD1";
        reading.version = "0.1.0";
        std::size_t size = 0;
        QBENCHMARK { size += zdroj::web::metricsText(reading).size(); }
        QVERIFY(size > 0);
    }
};

QTEST_GUILESS_MAIN(MetricsBench)
#include "metrics_bench.moc"
