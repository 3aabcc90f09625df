// The alarm's Windows output as the window uses it: the sound thread with the PlaySound player,
// on the wave embedded in the programs. Every request plays the whole sound once more.
#include <QElapsedTimer>
#include <QtTest>

#include "resources/embedded.h"
#include "sound/sound_module.h"
#include "sound/sound_thread_output.h"
#include "sound/wave_length.h"

class PlaySoundTest : public QObject {
    Q_OBJECT

  private slots:
    void everyRequestPlaysTheWholeSound() {
        const qint64 length = waveLength(alarmSound()).value().count();
        SoundThreadOutput output([] { return loadSoundModule(alarmSound()); });
        // The first requests only open the output on the sound thread.
        QTRY_VERIFY_WITH_TIMEOUT(output.play(), 10000);
        QVERIFY(!output.lacksAudioOutput());
        for (int play = 0; play < 2; ++play) {
            if (play > 0) QVERIFY(output.play());
            QElapsedTimer since;
            since.start();
            QVERIFY(output.isPlaying());
            QTRY_VERIFY_WITH_TIMEOUT(!output.isPlaying(), 10000);
            // Not over before the sound is: the next request would cut it short.
            QVERIFY2(since.elapsed() >= length, qPrintable(QString::number(since.elapsed())));
        }
    }
};

QTEST_GUILESS_MAIN(PlaySoundTest)
#include "play_sound_test.moc"
