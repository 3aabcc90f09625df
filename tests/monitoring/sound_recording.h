#pragma once

// The sink's monitor of a private sound server (alarm_sound_test.sh), recorded by parec, and the
// tones found in it. Times are seconds into the recording.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zdroj::test {

struct Tone {
    double start;
    double end;
    double length() const { return end - start; }
};

class SoundRecording {
  public:
    static constexpr int kRate = 44100;  // samples per second, one 16-bit channel

    explicit SoundRecording(const QString& path) : path_(path) {}
    ~SoundRecording() { stop(); }

    bool start(const QString& monitor) {
        recorder_.setStandardOutputFile(path_);
        recorder_.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=") + monitor, QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                         // A short fragment keeps the sink's latency, and so the timing, close to
                         // a sound card's.
                         QStringLiteral("--latency-msec=20")});
        return recorder_.waitForStarted();
    }
    // Where the recording stands now.
    double seconds() const { return double(QFileInfo(path_).size()) / (kRate * 2); }

    void stop() {
        if (recorder_.state() == QProcess::NotRunning) return;
        recorder_.terminate();
        recorder_.waitForFinished();
    }

    std::vector<std::int16_t> samples() const {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray raw = file.readAll();
        std::vector<std::int16_t> samples(static_cast<std::size_t>(raw.size()) / 2);
        std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
        return samples;
    }

  private:
    QString path_;
    QProcess recorder_;
};

// Loudness is judged in 10 ms steps; a dropout of up to three steps is no pause.
inline std::vector<Tone> tonesIn(const std::vector<std::int16_t>& samples) {
    constexpr int kWindow = SoundRecording::kRate / 100;
    constexpr double kLoud = 0.05 * 32768;  // RMS; the tone is near full scale, silence is 0
    constexpr int kBridgedGap = 3;
    std::vector<Tone> tones;
    int lastLoud = -1000;
    for (std::size_t first = 0; first + kWindow <= samples.size(); first += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i) sum += double(samples[first + i]) * samples[first + i];
        if (std::sqrt(sum / kWindow) < kLoud) continue;
        const int step = int(first / kWindow);
        if (step - lastLoud > kBridgedGap + 1) tones.push_back({step * 0.01, 0});
        tones.back().end = (step + 1) * 0.01;
        lastLoud = step;
    }
    return tones;
}

// The dominant frequency from the sign changes between two times of the recording.
inline double frequencyBetween(const std::vector<std::int16_t>& samples, double from, double to) {
    const auto first = std::size_t(from * SoundRecording::kRate);
    const auto last = std::min(samples.size(), std::size_t(to * SoundRecording::kRate));
    int changes = 0;
    for (std::size_t i = first + 1; i < last; ++i)
        if ((samples[i] < 0) != (samples[i - 1] < 0)) ++changes;
    return changes / 2.0 / (double(last - first) / SoundRecording::kRate);
}

inline QString describe(const std::vector<Tone>& tones) {
    QStringList parts;
    for (const Tone& tone : tones)
        parts << QStringLiteral("%1–%2").arg(tone.start, 0, 'f', 2).arg(tone.end, 0, 'f', 2);
    return parts.join(QStringLiteral(", "));
}

}  // namespace zdroj::test
