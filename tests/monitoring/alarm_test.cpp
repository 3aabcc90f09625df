// The alarm: the embedded sound against its description, the rule that a request while the
// sound plays is dropped, and the sound thread that keeps the player away from the window's.
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cstdint>
#include <memory>

#include "panel/alarm.h"
#include "resources/embedded.h"
#include "sound/audio_sink_player.h"
#include "sound/sound_thread_output.h"

namespace {

// Stands in for the sound output; the test decides when the sound has ended.
class FakeOutput : public AlarmOutput {
  public:
    bool playing = false;
    bool hasDevice = true;
    int starts = 0;

    bool isPlaying() const override { return playing; }
    bool play() override {
        if (!hasDevice) return false;
        ++starts;
        playing = true;
        return true;
    }
};

std::uint32_t le32(const QByteArray& bytes, int offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

std::uint16_t le16(const QByteArray& bytes, int offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                      static_cast<std::uint8_t>(bytes[offset + 1]) << 8);
}

QByteArray embeddedSound() { return alarmSound(); }

// What a scripted player saw and what it does; shared, so that it outlives a sound thread that
// was left behind.
struct PlayerScript {
    std::atomic<bool> opens{true};
    std::atomic<bool> plays{true};
    QSemaphore openBlocks{1};  // acquired by open(): a test takes it to make open() hang
    std::atomic<int> openCalls{0};
    std::atomic<int> playCalls{0};
    std::atomic<bool> onWindowThread{false};
    std::function<void()> ended;  // the last play's, for the test to call
    QMutex mutex;
};

class ScriptedPlayer : public SoundPlayer {
  public:
    explicit ScriptedPlayer(std::shared_ptr<PlayerScript> script) : script_(std::move(script)) {}
    bool open() override {
        note();
        ++script_->openCalls;
        script_->openBlocks.acquire();
        script_->openBlocks.release();
        return script_->opens;
    }
    bool play(std::function<void()> ended) override {
        note();
        ++script_->playCalls;
        if (!script_->plays) return false;
        QMutexLocker lock(&script_->mutex);
        script_->ended = std::move(ended);
        return true;
    }

  private:
    void note() {
        if (QThread::currentThread() == qApp->thread()) script_->onWindowThread = true;
    }
    std::shared_ptr<PlayerScript> script_;
};

std::unique_ptr<SoundThreadOutput> scriptedOutput(const std::shared_ptr<PlayerScript>& script) {
    return std::make_unique<SoundThreadOutput>(
        [script] { return std::make_unique<ScriptedPlayer>(script); });
}

}  // namespace

class AlarmTest : public QObject {
    Q_OBJECT

  private slots:
    void soundIsEmbeddedAsALARM() { QVERIFY(QFile::exists(QStringLiteral(":/ALARM"))); }

    void header_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("tag");  // for the chunk ids
        QTest::addColumn<int>("value");       // for the numbers

        QTest::newRow("RIFF id") << 0 << 4 << QByteArray("RIFF") << 0;
        QTest::newRow("RIFF size") << 4 << 4 << QByteArray() << 16036;
        QTest::newRow("form type") << 8 << 4 << QByteArray("WAVE") << 0;
        QTest::newRow("fmt id") << 12 << 4 << QByteArray("fmt ") << 0;
        QTest::newRow("fmt size") << 16 << 4 << QByteArray() << 16;
        QTest::newRow("PCM") << 20 << 2 << QByteArray() << 1;
        QTest::newRow("channels") << 22 << 2 << QByteArray() << 1;
        QTest::newRow("samples per second") << 24 << 4 << QByteArray() << 11025;
        QTest::newRow("bytes per second") << 28 << 4 << QByteArray() << 11025;
        QTest::newRow("block alignment") << 32 << 2 << QByteArray() << 1;
        QTest::newRow("bits per sample") << 34 << 2 << QByteArray() << 8;
        QTest::newRow("data id") << 36 << 4 << QByteArray("data") << 0;
        QTest::newRow("data size") << 40 << 4 << QByteArray() << 16000;
    }
    void header() {
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(QByteArray, tag);
        QFETCH(int, value);

        const QByteArray sound = embeddedSound();
        QCOMPARE(sound.size(), 16044);
        if (!tag.isEmpty())
            QCOMPARE(sound.mid(offset, size), tag);
        else if (size == 4)
            QCOMPARE(le32(sound, offset), std::uint32_t(value));
        else
            QCOMPARE(le16(sound, offset), std::uint16_t(value));
    }

    // The tone: only 0 and 255, starting at 0; each sample flips the one before it except at
    // 1, 101, ..., 7901, where it repeats it.
    void toneIsASquareWaveWithAPhaseJumpEveryHundredSamples() {
        const QByteArray sound = embeddedSound();
        QCOMPARE(sound.size(), 16044);
        const auto sample = [&](int index) { return static_cast<std::uint8_t>(sound[44 + index]); };

        QCOMPARE(sample(0), std::uint8_t(0));
        QList<int> repeats;
        for (int index = 1; index < 8000; ++index) {
            QVERIFY2(sample(index) == 0 || sample(index) == 255,
                     qPrintable(QString::number(index)));
            if (sample(index) == sample(index - 1)) repeats << index;
        }
        QList<int> expectedRepeats;
        for (int index = 1; index <= 7901; index += 100) expectedRepeats << index;
        QCOMPARE(repeats, expectedRepeats);
        QCOMPARE(sample(7999), std::uint8_t(255));
    }

    void secondHalfIsSilence() {
        const QByteArray sound = embeddedSound();
        QCOMPARE(sound.size(), 16044);
        const QByteArray silence = sound.mid(44 + 8000);
        QCOMPARE(silence, QByteArray(8000, char(128)));
    }

    void requestsWhilePlayingAreDropped() {
        auto output = std::make_unique<FakeOutput>();
        FakeOutput& fake = *output;
        Alarm alarm(std::move(output));

        QVERIFY(!alarm.isPlaying());
        QVERIFY(alarm.request());
        QCOMPARE(fake.starts, 1);
        QVERIFY(alarm.isPlaying());
        for (int tick = 0; tick < 14; ++tick) QVERIFY(!alarm.request());
        QCOMPARE(fake.starts, 1);

        fake.playing = false;  // the sound has ended
        QVERIFY(alarm.request());
        QCOMPARE(fake.starts, 2);
        QVERIFY(!alarm.request());
        QCOMPARE(fake.starts, 2);
    }

    void withoutAnOutputARequestStartsNothing() {
        auto output = std::make_unique<FakeOutput>();
        FakeOutput& fake = *output;
        fake.hasDevice = false;
        Alarm alarm(std::move(output));

        QVERIFY(!alarm.request());
        QVERIFY(!alarm.request());
        QVERIFY(!alarm.isPlaying());
        fake.hasDevice = true;  // a device turned up
        QVERIFY(alarm.request());
        QCOMPARE(fake.starts, 1);
    }

    // The player opens and plays on the sound thread; the output sounds from the request until
    // the player reports the end, and the next request starts it again.
    void soundThreadPlaysUntilThePlayerReportsTheEnd() {
        auto script = std::make_shared<PlayerScript>();
        Alarm alarm(scriptedOutput(script));
        QVERIFY(QTest::qWaitFor([&] { return alarm.request(); }));
        QVERIFY(alarm.isPlaying());
        QTRY_COMPARE(script->playCalls.load(), 1);
        for (int tick = 0; tick < 5; ++tick) QVERIFY(!alarm.request());
        QTest::qWait(200);
        QVERIFY(alarm.isPlaying());
        QCOMPARE(script->playCalls.load(), 1);

        std::function<void()> ended;
        {
            QMutexLocker lock(&script->mutex);
            ended = std::exchange(script->ended, {});
        }
        QVERIFY(ended);
        ended();
        QVERIFY(!alarm.isPlaying());
        QVERIFY(alarm.request());
        QTRY_COMPARE(script->playCalls.load(), 2);
        QVERIFY(!script->onWindowThread);
    }

    // No output at first: requests start nothing and ask the sound thread to look again, so an
    // output that turns up later is used. A play that fails leaves nothing sounding.
    void outputThatTurnsUpLaterIsUsed() {
        auto script = std::make_shared<PlayerScript>();
        script->opens = false;
        Alarm alarm(scriptedOutput(script));
        QTRY_VERIFY(script->openCalls >= 1);
        for (int tick = 0; tick < 3; ++tick) {
            QVERIFY(!alarm.request());
            QTest::qWait(100);
        }
        QVERIFY(!alarm.isPlaying());
        QCOMPARE(script->playCalls.load(), 0);

        script->opens = true;
        QVERIFY(QTest::qWaitFor([&] { return alarm.request(); }));
        QTRY_COMPARE(script->playCalls.load(), 1);

        script->plays = false;
        {
            QMutexLocker lock(&script->mutex);
            std::exchange(script->ended, {})();
        }
        QVERIFY(alarm.request());  // the stream was open: this one is tried, and fails
        QTRY_VERIFY(!alarm.isPlaying());
        QVERIFY(!alarm.request());  // and the stream is looked for again
        QVERIFY(!script->onWindowThread);
    }

    // A player that hangs in open(), as with a sound server that does not answer: requests
    // return at once without piling up attempts, and closing gives up on the thread in time.
    void hungPlayerHoldsNeitherRequestsNorTheClose() {
        auto script = std::make_shared<PlayerScript>();
        script->openBlocks.acquire();
        auto alarm = std::make_unique<Alarm>(scriptedOutput(script));
        QTRY_COMPARE(script->openCalls.load(), 1);
        QElapsedTimer clock;
        clock.start();
        for (int tick = 0; tick < 20; ++tick) QVERIFY(!alarm->request());
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(200);
        QCOMPARE(script->openCalls.load(), 1);

        clock.start();
        alarm.reset();
        const qint64 closing = clock.elapsed();
        QVERIFY2(closing >= SoundThreadOutput::kCloseWait.count() - 10 && closing < 1000,
                 qPrintable(QString::number(closing)));
        script->openBlocks.release();  // the thread left behind ends its work
    }

    // The real output with no sound server to reach (this test's environment): the alarm stays
    // silent, and keeps taking requests as the poll would make them, without failing.
    void realOutputWithoutASoundServerStaysSilent() {
        QVERIFY(qEnvironmentVariable("PULSE_SERVER").contains(QStringLiteral("no-sound-server")));
        Alarm alarm(std::make_unique<SoundThreadOutput>(
            [] { return std::make_unique<AudioSinkPlayer>(alarmSound()); }));
        for (int tick = 0; tick < 5; ++tick) {
            QVERIFY(!alarm.request());
            QVERIFY(!alarm.isPlaying());
            QTest::qWait(100);
        }
    }
};

QTEST_MAIN(AlarmTest)
#include "alarm_test.moc"
