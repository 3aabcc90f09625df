// /metrics's text: every family with its HELP and TYPE, the values as the supply's steps
// (12.3, not 12.300000000000001), a family without a sample while its value is not known, the
// label values escaped, and promtool (Debian's prometheus) finding nothing to lint in any of it.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "model/step_lateness.h"
#include "web/metrics.h"

using zdroj::web::MetricsReading;

// Lets a reading be a column of a test table and be taken out again by QFETCH. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace, and before the
// first addColumn<MetricsReading>.
Q_DECLARE_METATYPE(MetricsReading)

namespace {

// The common starting point of most rows. Each call returns a reading of its own, so a row can
// change its copy without touching another's. What is not set here, such as the lock, the watchdog
// and the sequence, keeps its default.
MetricsReading running() {
    MetricsReading reading;
    reading.supplyUp = true;
    reading.fuseTripped = true;
    reading.fuseTrips = 3;
    reading.reported = zdroj::Codes{0, 150};
    // Codes are whole steps, the voltage in tenths of a volt and the current in hundredths of an
    // ampere: {123, 150} is written as 12.3 and 1.50. Of the reported pair above, the voltage
    // alone has a sample in the expected lists.
    reading.programmed = zdroj::Codes{123, 150};
    reading.lastPollMs = 1'798'934'400'007;  // the milliseconds' leading zeros kept
    // The settings total counts both outcomes: 5 confirmed and 2 failed give zdroj_settings_total
    // 7, with the 2 also in zdroj_setting_failures_total.
    reading.settingsConfirmed = 5;
    reading.settingsFailed = 2;
    reading.serial = "ZD1";
    reading.version = "0.1.0";
    return reading;
}

// Keeps the sample lines in the order they were written and drops the HELP and TYPE lines, which
// start with #. The text is read as UTF-8, so a label such as "zdroj č. 1" survives the way
// through std::string and back.
QStringList samples(const std::string& text) {
    QStringList lines;
    for (const QString& line :
         QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('#'))) lines << line;
    return lines;
}

}  // namespace

class MetricsTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows list every sample line expected, in order, so a line that is missing, added or
    // moved fails the comparison. A new family with a sample has to be added to each row it
    // appears in.
    void samplesOfAReading_data() {
        QTest::addColumn<MetricsReading>("reading");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("running, tripped, set 12.3 V / 1.50 A")
            << running()
            << QStringList{"zdroj_up 1",
                           "zdroj_last_poll_timestamp_seconds 1798934400.007",
                           "zdroj_fuse_tripped 1",
                           "zdroj_fuse_trips_total 3",
                           "zdroj_reported_voltage_volts 0.0",
                           "zdroj_voltage_setpoint_volts 12.3",
                           "zdroj_current_limit_amperes 1.50",
                           "zdroj_settings_total 7",
                           "zdroj_setting_failures_total 2",
                           "zdroj_lock_held 0",
                           "zdroj_watchdog_armed 0",
                           "zdroj_watchdog_delay_seconds 0",
                           "zdroj_watchdog_tripped 0",
                           "zdroj_watchdog_trips_total 0",
                           "zdroj_info{serial=\"ZD1\",version=\"0.1.0\"} 1"};
        // A count of zero is a known value and is written. The poll time, the voltages and the
        // current limit have not been set, so they have no line at all, since a 0 there would read
        // as a measurement. The info line stays, with an empty serial.
        MetricsReading fresh;
        fresh.settingsConfirmed = 0;
        fresh.settingsFailed = 0;
        fresh.version = "0.1.0";
        QTest::newRow("before the supply told anything: no value made up")
            << fresh
            << QStringList{"zdroj_up 0",
                           "zdroj_fuse_tripped 0",
                           "zdroj_fuse_trips_total 0",
                           "zdroj_settings_total 0",
                           "zdroj_setting_failures_total 0",
                           "zdroj_lock_held 0",
                           "zdroj_watchdog_armed 0",
                           "zdroj_watchdog_delay_seconds 0",
                           "zdroj_watchdog_tripped 0",
                           "zdroj_watchdog_trips_total 0",
                           "zdroj_info{serial=\"\",version=\"0.1.0\"} 1"};
        // Setting refusedTokens and openPages adds their two lines between the settings and the
        // lock; the rows that leave them unset expect no such lines, not zeros. Code 255 is
        // written as 25.5.
        MetricsReading withTokens = running();
        withTokens.reported = zdroj::Codes{255, 255};
        withTokens.refusedTokens = 4;
        withTokens.openPages = 2;
        QTest::newRow("the page's refused tokens and pages, and the largest reported code")
            << withTokens
            << QStringList{"zdroj_up 1",
                           "zdroj_last_poll_timestamp_seconds 1798934400.007",
                           "zdroj_fuse_tripped 1",
                           "zdroj_fuse_trips_total 3",
                           "zdroj_reported_voltage_volts 25.5",
                           "zdroj_voltage_setpoint_volts 12.3",
                           "zdroj_current_limit_amperes 1.50",
                           "zdroj_settings_total 7",
                           "zdroj_setting_failures_total 2",
                           "zdroj_http_token_refusals_total 4",
                           "zdroj_http_pages 2",
                           "zdroj_lock_held 0",
                           "zdroj_watchdog_armed 0",
                           "zdroj_watchdog_delay_seconds 0",
                           "zdroj_watchdog_tripped 0",
                           "zdroj_watchdog_trips_total 0",
                           "zdroj_info{serial=\"ZD1\",version=\"0.1.0\"} 1"};
        // A lock owner gives two lines: zdroj_lock_held 1, and an info line with the owner as its
        // label and the value 1. Without an owner, as in the rows above, held is 0 and the owner's
        // line is absent.
        MetricsReading guarded = running();
        guarded.lockOwner = "SCPI 127.0.0.1:40222";
        guarded.watchdogArmed = true;
        guarded.watchdogDelaySeconds = 2;
        guarded.watchdogTripped = true;
        guarded.watchdogTrips = 1;
        QTest::newRow("the lock held and the watchdog tripped")
            << guarded
            << QStringList{"zdroj_up 1",
                           "zdroj_last_poll_timestamp_seconds 1798934400.007",
                           "zdroj_fuse_tripped 1",
                           "zdroj_fuse_trips_total 3",
                           "zdroj_reported_voltage_volts 0.0",
                           "zdroj_voltage_setpoint_volts 12.3",
                           "zdroj_current_limit_amperes 1.50",
                           "zdroj_settings_total 7",
                           "zdroj_setting_failures_total 2",
                           "zdroj_lock_held 1",
                           "zdroj_lock_owner_info{owner=\"SCPI 127.0.0.1:40222\"} 1",
                           "zdroj_watchdog_armed 1",
                           "zdroj_watchdog_delay_seconds 2",
                           "zdroj_watchdog_tripped 1",
                           "zdroj_watchdog_trips_total 1",
                           "zdroj_info{serial=\"ZD1\",version=\"0.1.0\"} 1"};
        MetricsReading listed = running();
        // The sequence is optional, and having one at all adds its families, after the watchdog's.
        // The reference points into listed, so the fields have to be filled before the row below
        // copies the reading.
        zdroj::web::SequenceMetrics& list = listed.sequence.emplace();
        list.running = true;
        list.step = 3;
        list.stepsDone = 12;
        // Pairs of an upper bound in microseconds and the number of steps no later than it,
        // counted cumulatively: 9 within 1 ms, 11 within 5 ms, so 2 between them, and still 11
        // within 200 ms. The twelfth step is later than the last bound and shows up only in the
        // +Inf bucket, which equals count.
        list.latenessAtOrBelow = {{1000, 9}, {5000, 11}, {200000, 11}};
        // Microseconds again, written as seconds without trailing zeros: 1012340 becomes 1.01234.
        list.latenessSumMicros = 1'012'340;
        list.count = 12;
        // A sequence with nothing in it, which is different from none: the families appear, with
        // their starting values.
        MetricsReading idle = running();
        idle.sequence.emplace();
        QTest::newRow("a list at its third step, one step 1.0 s late")
            << listed
            << (QStringList{"zdroj_up 1",
                            "zdroj_last_poll_timestamp_seconds 1798934400.007",
                            "zdroj_fuse_tripped 1",
                            "zdroj_fuse_trips_total 3",
                            "zdroj_reported_voltage_volts 0.0",
                            "zdroj_voltage_setpoint_volts 12.3",
                            "zdroj_current_limit_amperes 1.50",
                            "zdroj_settings_total 7",
                            "zdroj_setting_failures_total 2",
                            "zdroj_lock_held 0",
                            "zdroj_watchdog_armed 0",
                            "zdroj_watchdog_delay_seconds 0",
                            "zdroj_watchdog_tripped 0",
                            "zdroj_watchdog_trips_total 0",
                            "zdroj_sequence_running 1",
                            "zdroj_sequence_step 3",
                            "zdroj_sequence_steps_total 12",
                            "zdroj_sequence_step_lateness_seconds_bucket{le=\"0.001\"} 9",
                            "zdroj_sequence_step_lateness_seconds_bucket{le=\"0.005\"} 11",
                            "zdroj_sequence_step_lateness_seconds_bucket{le=\"0.2\"} 11",
                            "zdroj_sequence_step_lateness_seconds_bucket{le=\"+Inf\"} 12",
                            "zdroj_sequence_step_lateness_seconds_sum 1.01234",
                            "zdroj_sequence_step_lateness_seconds_count 12",
                            "zdroj_info{serial=\"ZD1\",version=\"0.1.0\"} 1"});
        // With no step to name, zdroj_sequence_step has no line, while the counter of steps starts
        // at 0. latenessAtOrBelow is empty, so no finite bucket is written; +Inf, the sum and the
        // count are still there, all 0.
        QTest::newRow("no list yet: no step, the histogram empty")
            << idle
            << QStringList{"zdroj_up 1",
                           "zdroj_last_poll_timestamp_seconds 1798934400.007",
                           "zdroj_fuse_tripped 1",
                           "zdroj_fuse_trips_total 3",
                           "zdroj_reported_voltage_volts 0.0",
                           "zdroj_voltage_setpoint_volts 12.3",
                           "zdroj_current_limit_amperes 1.50",
                           "zdroj_settings_total 7",
                           "zdroj_setting_failures_total 2",
                           "zdroj_lock_held 0",
                           "zdroj_watchdog_armed 0",
                           "zdroj_watchdog_delay_seconds 0",
                           "zdroj_watchdog_tripped 0",
                           "zdroj_watchdog_trips_total 0",
                           "zdroj_sequence_running 0",
                           "zdroj_sequence_steps_total 0",
                           "zdroj_sequence_step_lateness_seconds_bucket{le=\"+Inf\"} 0",
                           "zdroj_sequence_step_lateness_seconds_sum 0",
                           "zdroj_sequence_step_lateness_seconds_count 0",
                           "zdroj_info{serial=\"ZD1\",version=\"0.1.0\"} 1"};
    }
    void samplesOfAReading() {
        QFETCH(MetricsReading, reading);
        QFETCH(QStringList, expected);
        QCOMPARE(samples(zdroj::web::metricsText(reading)), expected);
    }

    // Every family says what it is, also the ones without a sample yet.
    void everyFamilyHasHelpAndType() {
        // Apart from the empty sequence nothing is set, so families such as zdroj_lock_owner_info
        // and zdroj_reported_voltage_volts have to declare themselves without a sample to go with
        // them.
        MetricsReading reading;
        reading.sequence.emplace();
        const QString text = QString::fromStdString(zdroj::web::metricsText(reading));
        // Each entry is the end of a TYPE line as it should be written, the name and then the
        // type; the HELP check needs the name alone, so it is cut off at the space.
        for (const char* family : {"zdroj_up gauge",
                                   "zdroj_last_poll_timestamp_seconds gauge",
                                   "zdroj_fuse_tripped gauge",
                                   "zdroj_fuse_trips_total counter",
                                   "zdroj_reported_voltage_volts gauge",
                                   "zdroj_voltage_setpoint_volts gauge",
                                   "zdroj_current_limit_amperes gauge",
                                   "zdroj_settings_total counter",
                                   "zdroj_setting_failures_total counter",
                                   "zdroj_lock_held gauge",
                                   "zdroj_lock_owner_info gauge",
                                   "zdroj_watchdog_armed gauge",
                                   "zdroj_watchdog_delay_seconds gauge",
                                   "zdroj_watchdog_tripped gauge",
                                   "zdroj_watchdog_trips_total counter",
                                   "zdroj_sequence_running gauge",
                                   "zdroj_sequence_step gauge",
                                   "zdroj_sequence_steps_total counter",
                                   "zdroj_sequence_step_lateness_seconds histogram",
                                   "zdroj_info gauge"}) {
            const QString name = QString::fromLatin1(family).section(QLatin1Char(' '), 0, 0);
            // The newline makes the type match to the end of its line. In the HELP check the space
            // after the name does the same work: "zdroj_sequence_step " is not satisfied by
            // zdroj_sequence_steps_total.
            QVERIFY2(text.contains(QStringLiteral("# TYPE ") + QLatin1String(family) + '\n'),
                     family);
            QVERIFY2(text.contains(QStringLiteral("# HELP ") + name + ' '), family);
        }
    }

    // The literals carry C++'s own escaping on top. In the first row the serial is A, one
    // backslash, B, and the label has two backslashes; in the third a real line break becomes a
    // backslash and the letter n.
    void labelValuesEscaped_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("written");
        QTest::newRow("backslash") << "A\\B"
                                   << "A\\\\B";
        QTest::newRow("quote") << "say \"hi\""
                               << "say \\\"hi\\\"";
        QTest::newRow("newline") << "two\nlines"
                                 << "two\\nlines";
        QTest::newRow("UTF-8 as it is") << "zdroj č. 1"
                                        << "zdroj č. 1";
    }
    void labelValuesEscaped() {
        QFETCH(QString, serial);
        QFETCH(QString, written);
        MetricsReading reading = running();
        reading.serial = serial.toStdString();
        const QStringList lines = samples(zdroj::web::metricsText(reading));
        // Relies on zdroj_info being the last sample of the text. A line break left unescaped
        // would split that line in two, and last() would then hold only its tail, so the
        // comparison fails.
        QCOMPARE(lines.last(), "zdroj_info{serial=\"" + written + "\",version=\"0.1.0\"} 1");
    }

    // The Prometheus project's own check of the format and its naming rules.
    void promtoolFindsNothing_data() {
        QTest::addColumn<MetricsReading>("reading");
        // One reading with all three characters that need escaping in a single label, brackets and
        // colons in the owner's, and a watchdog tripped while not armed.
        MetricsReading awkward = running();
        awkward.serial = "a\\b\"c\nd";
        awkward.refusedTokens = 1;
        awkward.lockOwner = "web [::1]:51000";
        awkward.watchdogTripped = true;
        MetricsReading listed = running();
        zdroj::web::SequenceMetrics& list = listed.sequence.emplace();
        list.running = true;
        list.step = 1;
        list.stepsDone = 3;
        // Takes the bounds from StepLateness itself, so the check follows them when they change.
        // All 3 steps lie within the first bound, so each cumulative bucket holds 3, the same as
        // count.
        for (const qint64 bound : zdroj::StepLateness::kBoundsMicros)
            list.latenessAtOrBelow.emplace_back(bound, 3);
        list.latenessSumMicros = 2100;
        list.count = 3;
        QTest::newRow("running") << running();
        // A reading left wholly at its defaults: even the text with the fewest samples has to
        // pass.
        QTest::newRow("before anything") << MetricsReading{};
        QTest::newRow("escapes and tokens") << awkward;
        QTest::newRow("a list running") << listed;
    }
    void promtoolFindsNothing() {
        QFETCH(MetricsReading, reading);
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        // findExecutable() gives an empty string when promtool is not on the PATH. The row is then
        // reported as skipped and not failed, so the rest of the test still runs on a computer
        // without it.
        if (promtool.isEmpty()) QSKIP("promtool (Debian package prometheus) is not installed");
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        const std::string text = zdroj::web::metricsText(reading);
        check.write(text.data(), qint64(text.size()));
        // promtool reads its standard input to the end. Without closing the channel it would go on
        // waiting for more, and the wait below would run out after 30 seconds. Data still buffered
        // is written before the channel closes.
        check.closeWriteChannel();
        // No event loop runs here, so this call also does the work of passing the buffered text to
        // the process. The exit code below means something only once the process has finished.
        QVERIFY(check.waitForFinished(30000));
        const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
        // An exit code of 0 is not enough: anything printed on either stream, white space aside,
        // fails the row, and what promtool said becomes the failure's message.
        QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    }
};

QTEST_GUILESS_MAIN(MetricsTest)
#include "metrics_test.moc"
