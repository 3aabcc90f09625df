// The window on the simulated supply with real sound: a setting that trips the fuse makes the
// alarm heard as tone and pause in turn, and a setting within the limit silences it. The sound
// goes to a null sink of a private sound server (alarm_sound_test.sh) whose monitor is recorded.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/simulated_supply.h"
#include "panel/fuse_indicator.h"
#include "panel/main_window.h"

namespace {

constexpr int kRate = 44100;  // the recording's samples per second, one 16-bit channel
constexpr int kBytesPerSecond = kRate * 2;
constexpr int kWindow = kRate / 100;  // loudness is judged in 10 ms steps
constexpr double kWindowSeconds = 0.01;
constexpr double kLoud = 0.05 * 32768;  // RMS; the tone is near full scale, silence is 0
constexpr int kBridgedGap = 3;          // a dropout this short (in steps) is no pause

struct Tone {
    double start;  // seconds into the recording
    double end;
    double length() const { return end - start; }
};

std::vector<std::int16_t> samplesOf(const QByteArray& raw) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

std::vector<Tone> tonesIn(const std::vector<std::int16_t>& samples) {
    std::vector<Tone> tones;
    int lastLoud = -1000;
    for (std::size_t first = 0; first + kWindow <= samples.size(); first += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i) sum += double(samples[first + i]) * samples[first + i];
        if (std::sqrt(sum / kWindow) < kLoud) continue;
        const int step = int(first / kWindow);
        if (step - lastLoud > kBridgedGap + 1) tones.push_back({step * kWindowSeconds, 0});
        tones.back().end = (step + 1) * kWindowSeconds;
        lastLoud = step;
    }
    return tones;
}

// The dominant frequency from the sign changes between two times of the recording.
double frequencyBetween(const std::vector<std::int16_t>& samples, double from, double to) {
    const auto first = std::size_t(from * kRate);
    const auto last = std::min(samples.size(), std::size_t(to * kRate));
    int changes = 0;
    for (std::size_t i = first + 1; i < last; ++i)
        if ((samples[i] < 0) != (samples[i - 1] < 0)) ++changes;
    return changes / 2.0 / (double(last - first) / kRate);
}

QString describe(const std::vector<Tone>& tones) {
    QStringList parts;
    for (const Tone& tone : tones)
        parts << QStringLiteral("%1–%2 s").arg(tone.start, 0, 'f', 2).arg(tone.end, 0, 'f', 2);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

class AlarmSoundTest : public QObject {
    Q_OBJECT

  private slots:
    void trippedFuseSoundsUntilASettingWithinTheLimit() {
        const QString monitor = qEnvironmentVariable("ZDROJ_ALARM_MONITOR");
        QVERIFY2(!monitor.isEmpty(), "run through alarm_sound_test.sh");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString recordingPath = folder.filePath(QStringLiteral("monitor.raw"));

        TTestForm form(
            std::make_unique<zdroj::SupplyLink>(std::make_unique<zdroj::SimulatedSupply>()),
            std::make_unique<Alarm>());
        form.show();
        const Ui::TTestForm& ui = form.ui();

        QProcess recorder;
        recorder.setStandardOutputFile(recordingPath);
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=") + monitor, QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                        // A short fragment keeps the sink's latency, and so the timing, close
                        // to a sound card's.
                        QStringLiteral("--latency-msec=20")});
        QVERIFY(recorder.waitForStarted());
        QFile recording(recordingPath);
        // Where the recording stands now, in seconds.
        const auto recorded = [&] {
            return double(QFileInfo(recordingPath).size()) / kBytesPerSecond;
        };
        QTRY_VERIFY_WITH_TIMEOUT(recorded() > 0.5, 10000);

        // 12,0 V into the supply's 10 ohms draws 1,2 A, above the limit of 1,00 A.
        const double tripped = recorded();
        ui.sbVolt->setValue(120);
        ui.sbAmper->setValue(100);
        ui.Tlacitko->click();
        QTRY_COMPARE(ui.pojistka->color(), QColor(0xFF, 0x00, 0x00));
        QTest::qWait(4600);
        QCOMPARE(ui.pojistka->color(), QColor(0xFF, 0x00, 0x00));

        // 1,50 A holds.
        const double holds = recorded();
        ui.sbAmper->setValue(150);
        ui.Tlacitko->click();
        QTRY_COMPARE(ui.pojistka->color(), QColor(0x00, 0xFF, 0x00));
        QTest::qWait(3000);
        const double end = recorded();

        recorder.terminate();
        QVERIFY(recorder.waitForFinished());
        QVERIFY(recording.open(QIODevice::ReadOnly));
        const std::vector<std::int16_t> samples = samplesOf(recording.readAll());
        const std::vector<Tone> tones = tonesIn(samples);
        const QString heard = QStringLiteral("tones at ") + describe(tones) +
                              QStringLiteral("; fuse tripped at %1 s, holding at %2 s, end %3 s")
                                  .arg(tripped, 0, 'f', 2)
                                  .arg(holds, 0, 'f', 2)
                                  .arg(end, 0, 'f', 2);
        qInfo().noquote() << heard;

        // Silent until the fuse tripped, and a tone soon after.
        QVERIFY2(!tones.empty(), qPrintable(heard));
        QVERIFY2(tones.front().start > tripped, qPrintable(heard));
        QVERIFY2(tones.front().start < tripped + 0.6, qPrintable(heard));

        // While the fuse stays tripped: tone and pause of about 0.73 s each, back to back.
        std::vector<Tone> alarm;
        for (const Tone& tone : tones)
            if (tone.start < holds + 0.3) alarm.push_back(tone);
        QVERIFY2(alarm.size() >= 3, qPrintable(heard));
        for (const Tone& tone : alarm)
            QVERIFY2(std::abs(tone.length() - 0.726) < 0.1, qPrintable(heard));
        for (std::size_t i = 1; i < alarm.size(); ++i) {
            const double pause = alarm[i].start - alarm[i - 1].end;
            QVERIFY2(pause > 0.6 && pause < 1.0, qPrintable(heard));
        }

        // The tone is the square wave at half of 11025 samples per second.
        const double frequency =
            frequencyBetween(samples, alarm.front().start + 0.1, alarm.front().end - 0.1);
        QVERIFY2(frequency > 5000 && frequency < 6000, qPrintable(QString::number(frequency)));

        // Once the fuse holds no new alarm starts; the one playing runs out.
        QVERIFY2(tones.size() == alarm.size(), qPrintable(heard));
        QVERIFY2(alarm.back().end < holds + 1.6, qPrintable(heard));
        QVERIFY2(end - holds > 2.5, qPrintable(heard));
    }
};

QTEST_MAIN(AlarmSoundTest)
#include "alarm_sound_test.moc"
