// alarm_latency [PLAYS]: how long after a request the alarm's first sample reaches the sink, on
// the private sound server of tests/monitoring/alarm_sound_test.sh, which this runs under:
//   tests/monitoring/alarm_sound_test.sh build/bench/alarm_latency
// The window asks for the alarm in the same tick, just before it paints the indicator red. The
// sink's monitor is read through parec with 5 ms fragments; each sample's time is the arrival
// of its fragment less the samples after it, so the figure includes the recording's own latency.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "panel/alarm.h"
#include "resources/embedded.h"
#include "sound/audio_sink_player.h"
#include "sound/sound_thread_output.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int plays = argc > 1 ? std::atoi(argv[1]) : 10;
    constexpr int kRate = 44100;
    constexpr int kLoud = 2000;  // the tone is near full scale, silence is 0

    Alarm alarm(std::make_unique<SoundThreadOutput>(
        [] { return std::make_unique<AudioSinkPlayer>(alarmSound()); }));
    QElapsedTimer clock;
    clock.start();
    qint64 requestedNs = -1;  // the request waiting for its first sample
    std::vector<double> latencies;

    QProcess recorder;
    QObject::connect(&recorder, &QProcess::readyReadStandardOutput, [&] {
        const qint64 arrivedNs = clock.nsecsElapsed();
        const QByteArray chunk = recorder.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const qint16*>(chunk.constData());
        const qsizetype count = chunk.size() / 2;
        for (qsizetype i = 0; requestedNs >= 0 && i < count; ++i) {
            if (std::abs(samples[i]) < kLoud) continue;
            const double sampleNs = double(arrivedNs) - double(count - i) * 1e9 / kRate;
            latencies.push_back((sampleNs - double(requestedNs)) / 1e6);
            requestedNs = -1;
        }
    });
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=") + qEnvironmentVariable("ZDROJ_ALARM_MONITOR"),
                    QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                    QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=5")});
    if (!recorder.waitForStarted()) return 1;

    int made = 0;
    QTimer requests;
    requests.setInterval(2000);  // each play has ended before the next
    QObject::connect(&requests, &QTimer::timeout, [&] {
        if (made == plays) return application.quit();
        if (alarm.request()) {
            requestedNs = clock.nsecsElapsed();
            ++made;
        }
    });
    // The first seconds of a fresh sound server and recording are not a steady state.
    QTimer::singleShot(3000, [&] { requests.start(); });
    application.exec();
    recorder.kill();
    recorder.waitForFinished();

    if (latencies.empty()) {
        std::fprintf(stderr, "alarm_latency: no tone heard\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("alarm start after a request [ms], %zu plays: min %.1f median %.1f max %.1f\n",
                latencies.size(), latencies.front(), latencies[latencies.size() / 2],
                latencies.back());
    return 0;
}
