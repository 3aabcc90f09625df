// The alarm: the embedded sound against its description, and the rule that a request while the
// sound plays is dropped.
#include <QFile>
#include <QtTest>
#include <cstdint>
#include <memory>

#include "panel/alarm.h"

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

QByteArray embeddedSound() {
    QFile file(QLatin1Char(':') + AlarmSoundUrl().path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

class AlarmTest : public QObject {
    Q_OBJECT

  private slots:
    void soundIsEmbeddedAsALARM() {
        QCOMPARE(AlarmSoundUrl(), QUrl(QStringLiteral("qrc:/ALARM")));
        QVERIFY(QFile::exists(QStringLiteral(":/ALARM")));
    }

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

    // The real output with no sound server to reach (this test's environment): the alarm stays
    // silent, and keeps taking requests as the poll would make them, without failing.
    void realOutputWithoutASoundServerStaysSilent() {
        QVERIFY(qEnvironmentVariable("PULSE_SERVER").contains(QStringLiteral("no-sound-server")));
        Alarm alarm;
        for (int tick = 0; tick < 5; ++tick) {
            QVERIFY(!alarm.request());
            QVERIFY(!alarm.isPlaying());
            QTest::qWait(100);
        }
    }
};

QTEST_MAIN(AlarmTest)
#include "alarm_test.moc"
