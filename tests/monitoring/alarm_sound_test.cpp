// The alarm heard, on a null sink of a private sound server (alarm_sound_test.sh) whose monitor
// is recorded. The window on the simulated supply trips its fuse again and again: every trip
// sounds as tone and pause in turn, and a setting within the limit silences it. The output's own
// behaviour: a sink suspended while a play runs does not leave the alarm silent.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>

#include "link/simulated_supply.h"
#include "panel/fuse_indicator.h"
#include "panel/main_window.h"
#include "resources/embedded.h"
#include "sound/audio_sink_player.h"
#include "sound/sound_thread_output.h"
#include "tests/monitoring/sound_recording.h"
#include "tests/support/model_window.h"

using zdroj::test::SoundRecording;
using zdroj::test::Tone;

namespace {

const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);

// The player the sound module would give, linked in: tests find no module beside themselves.
std::unique_ptr<Alarm> realAlarm() {
    return std::make_unique<Alarm>(std::make_unique<SoundThreadOutput>(
        [] { return std::make_unique<AudioSinkPlayer>(alarmSound()); }));
}

struct Trip {
    double tripped;  // recording time of the setting that trips the fuse
    double holds;    // and of the one within the limit
};

}  // namespace

class AlarmSoundTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    std::unique_ptr<SoundRecording> recording_;

    bool startRecording() {
        const QString monitor = qEnvironmentVariable("ZDROJ_ALARM_MONITOR");
        if (monitor.isEmpty() || !folder_.isValid()) return false;
        recording_ = std::make_unique<SoundRecording>(folder_.filePath(QStringLiteral("m.raw")));
        if (!recording_->start(monitor)) return false;
        return QTest::qWaitFor([&] { return recording_->seconds() > 0.5; }, 10000);
    }

  private slots:
    void init() { QVERIFY2(startRecording(), "run through alarm_sound_test.sh"); }
    void cleanup() { recording_.reset(); }

    // 20 trips of 2.5 s with 2 s clear between them: each sounds from its start, tone and pause
    // about 0.73 s each and back to back while tripped, nothing once the fuse holds, and silence
    // after the last. A trip is long enough for a second tone, so a play that stays silent shows.
    void everyTripSoundsUntilASettingWithinTheLimit() {
        constexpr int kTrips = 20;
        zdroj::test::ModelWindow window(
            std::make_unique<zdroj::SupplyLink>(std::make_unique<zdroj::SimulatedSupply>()),
            realAlarm(), zdroj::SupplyModel::Exchanges::OnLinkThread);
        TTestForm& form = *window.form;
        form.show();
        const Ui::TTestForm& ui = form.ui();
        QTest::qWait(1000);  // the sound thread opens its stream

        std::vector<Trip> trips;
        QElapsedTimer clock;
        for (int trip = 0; trip < kTrips; ++trip) {
            clock.start();
            // 12,0 V into the supply's 10 ohms draws 1,2 A, above the limit of 1,00 A.
            const double tripped = recording_->seconds();
            ui.sbVolt->setValue(120);
            ui.sbAmper->setValue(100);
            ui.Tlacitko->click();
            QTRY_COMPARE(ui.pojistka->color(), kRed);
            QTest::qWait(int(2500 - clock.elapsed()));
            QCOMPARE(ui.pojistka->color(), kRed);
            // 1,50 A holds.
            const double holds = recording_->seconds();
            ui.sbAmper->setValue(150);
            ui.Tlacitko->click();
            QTRY_COMPARE(ui.pojistka->color(), kLime);
            QTest::qWait(int(4500 - clock.elapsed()));
            trips.push_back({tripped, holds});
        }
        QTest::qWait(1000);
        const double end = recording_->seconds();
        recording_->stop();

        const std::vector<std::int16_t> samples = recording_->samples();
        const std::vector<Tone> tones = zdroj::test::tonesIn(samples);
        QString heard = QStringLiteral("tones at ") + zdroj::test::describe(tones) +
                        QStringLiteral("; trips (tripped–holds) at ");
        for (const Trip& trip : trips)
            heard +=
                QStringLiteral("%1–%2 ").arg(trip.tripped, 0, 'f', 2).arg(trip.holds, 0, 'f', 2);
        heard += QStringLiteral("; end %1").arg(end, 0, 'f', 2);
        qInfo().noquote() << heard;

        QVERIFY2(!tones.empty(), qPrintable(heard));
        QVERIFY2(tones.front().start > trips.front().tripped, qPrintable(heard));
        std::size_t next = 0;
        for (std::size_t trip = 0; trip < trips.size(); ++trip) {
            const QString where = QStringLiteral("trip %1: ").arg(trip + 1) + heard;
            // The tones of this trip: from its start until shortly after the fuse holds (a
            // tick may still have seen the fuse tripped), and not one after that.
            std::vector<Tone> alarm;
            while (next < tones.size() && tones[next].start < trips[trip].holds + 0.3)
                alarm.push_back(tones[next++]);
            const double nextTrip = trip + 1 < trips.size() ? trips[trip + 1].tripped : end;
            QVERIFY2(next == tones.size() || tones[next].start > nextTrip, qPrintable(where));
            QVERIFY2(alarm.size() >= 1 && alarm.size() <= 2, qPrintable(where));
            QVERIFY2(alarm.front().start > trips[trip].tripped, qPrintable(where));
            QVERIFY2(alarm.front().start < trips[trip].tripped + 0.6, qPrintable(where));
            for (const Tone& tone : alarm)
                QVERIFY2(std::abs(tone.length() - 0.726) < 0.1, qPrintable(where));
            for (std::size_t i = 1; i < alarm.size(); ++i) {
                const double pause = alarm[i].start - alarm[i - 1].end;
                QVERIFY2(pause > 0.6 && pause < 1.0, qPrintable(where));
            }
            // Back to back: a tone whose pause ended well before the fuse held has a successor.
            QVERIFY2(alarm.back().end + 0.726 + 0.4 > trips[trip].holds, qPrintable(where));
            // The one playing runs out; none starts after the fuse holds.
            QVERIFY2(alarm.back().end < trips[trip].holds + 1.6, qPrintable(where));
        }
        QVERIFY2(end - trips.back().holds > 2.5, qPrintable(heard));

        // The tone is the square wave at half of 11025 samples per second.
        const double frequency = zdroj::test::frequencyBetween(samples, tones.front().start + 0.1,
                                                               tones.front().end - 0.1);
        QVERIFY2(frequency > 5000 && frequency < 6000, qPrintable(QString::number(frequency)));
    }

    // The sound server stalls as a play ends, so that the stream's underrun may reach the
    // output only after it took the play for ended and paused the stream: the next play must
    // sound all the same. The order is up to the server's threads, so several stalls are tried.
    void aPlayAfterALateUnderrunSounds() {
        const auto server = pid_t(qEnvironmentVariableIntValue("ZDROJ_SOUND_SERVER_PID"));
        QVERIFY(server > 0);
        std::unique_ptr<Alarm> alarm = realAlarm();
        QVERIFY(QTest::qWaitFor([&] { return alarm->request(); }, 5000));
        std::vector<double> plays;  // recording times of the plays after a stall
        for (int stall = 0; stall < 6; ++stall) {
            // The wave is all written by now; the stall spans its last samples.
            QTest::qWait(1200);
            QVERIFY(kill(server, SIGSTOP) == 0);
            QTest::qWait(800);
            QVERIFY(kill(server, SIGCONT) == 0);
            QVERIFY(QTest::qWaitFor([&] { return !alarm->isPlaying(); }, 5000));
            QTest::qWait(200);
            plays.push_back(recording_->seconds());
            QVERIFY(alarm->request());
        }
        QTest::qWait(1600);
        recording_->stop();

        const std::vector<Tone> tones = zdroj::test::tonesIn(recording_->samples());
        QString heard =
            QStringLiteral("tones at %1; plays after a stall at").arg(zdroj::test::describe(tones));
        for (double play : plays) heard += QStringLiteral(" %1").arg(play, 0, 'f', 2);
        qInfo().noquote() << heard;
        for (double play : plays) {
            const bool sounded = std::any_of(tones.begin(), tones.end(), [play](const Tone& tone) {
                // The recording's length is known in steps, so a tone may seem to start a bit
                // early; the stream may first play out what the stall held back. A silent play
                // ends only by the output's patience, seconds later.
                return tone.start > play - 0.1 && tone.start < play + 1.0;
            });
            QVERIFY2(sounded,
                     qPrintable(QStringLiteral("play at %1: ").arg(play, 0, 'f', 2) + heard));
        }
    }

    // The sink is suspended while a play runs, for less and for longer than the output waits
    // for a play to end: once it is resumed, the alarm still sounds whole.
    void suspendedSinkStillSoundsOnceResumed_data() {
        QTest::addColumn<int>("suspendedMs");
        QTest::newRow("briefly") << 600;
        QTest::newRow("past the output's patience")
            << int(1451 + AudioSinkPlayer::kStuckMarginMs + 1500);
    }
    void suspendedSinkStillSoundsOnceResumed() {
        QFETCH(int, suspendedMs);
        std::unique_ptr<Alarm> alarm = realAlarm();
        QVERIFY(QTest::qWaitFor([&] { return alarm->request(); }, 5000));
        QTest::qWait(300);
        const auto suspend = [](bool on) {
            return QProcess::execute(QStringLiteral("pactl"),
                                     {QStringLiteral("suspend-sink"), QStringLiteral("zdroj_alarm"),
                                      on ? QStringLiteral("1") : QStringLiteral("0")}) == 0;
        };
        QVERIFY(suspend(true));
        QTest::qWait(suspendedMs);
        QVERIFY(suspend(false));
        const double resumed = recording_->seconds();

        // Requests as the poll would make them while the fuse stays tripped.
        int started = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 4000) {
            if (alarm->request()) ++started;
            QTest::qWait(100);
        }
        QTest::qWait(1600);
        recording_->stop();

        std::vector<Tone> after;
        for (const Tone& tone : zdroj::test::tonesIn(recording_->samples()))
            if (tone.start > resumed + 0.05) after.push_back(tone);
        const QString heard = QStringLiteral("%1 plays started; tones after the resume at %2: %3")
                                  .arg(started)
                                  .arg(resumed, 0, 'f', 2)
                                  .arg(zdroj::test::describe(after));
        qInfo().noquote() << heard;
        QVERIFY2(started >= 1, qPrintable(heard));
        int whole = 0;
        for (const Tone& tone : after)
            if (std::abs(tone.length() - 0.726) < 0.1) ++whole;
        QVERIFY2(whole >= 1, qPrintable(heard));
    }
};

QTEST_MAIN(AlarmSoundTest)
#include "alarm_sound_test.moc"
