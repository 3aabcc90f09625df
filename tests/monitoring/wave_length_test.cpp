// How long a wave plays, which the Windows player waits out since PlaySound does not tell.
#include <QtTest>

#include "resources/embedded.h"
#include "sound/wave_length.h"

namespace {

void put32(QByteArray& bytes, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes.append(char(value >> (8 * i) & 0xFF));
}

// A PCM wave's header with `extra` chunks between "fmt " and "data", and `samples` bytes.
QByteArray wave(quint32 bytesPerSecond, quint32 samples, const QByteArray& extra = {}) {
    QByteArray bytes("RIFF");
    put32(bytes, 36 + quint32(extra.size()) + samples);
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    bytes += QByteArray::fromHex("01000100");  // PCM, one channel
    put32(bytes, bytesPerSecond);
    put32(bytes, bytesPerSecond);
    bytes += QByteArray::fromHex("01000800");  // one byte a frame, 8 bits
    bytes += extra;
    bytes += "data";
    put32(bytes, samples);
    bytes += QByteArray(int(samples), char(128));
    return bytes;
}

QByteArray listChunk() {
    QByteArray chunk("LIST");
    put32(chunk, 5);  // odd: a pad byte follows
    chunk += QByteArray("INFOx") + '\0';
    return chunk;
}

}  // namespace

class WaveLengthTest : public QObject {
    Q_OBJECT

  private slots:
    void length_data() {
        QTest::addColumn<QByteArray>("wave");
        QTest::addColumn<int>("ms");  // -1: no wave
        // 16000 samples at 11025 a second: 1451.25 ms, rounded up.
        QTest::newRow("the alarm") << alarmSound() << 1452;
        QTest::newRow("one second") << wave(8000, 8000) << 1000;
        QTest::newRow("a chunk before the data") << wave(8000, 4000, listChunk()) << 500;
        QTest::newRow("no bytes a second") << wave(0, 100) << -1;
        QTest::newRow("no data chunk") << wave(8000, 100).left(44 - 8) << -1;
        QTest::newRow("not a wave") << QByteArray("RIFX") + wave(8000, 100).mid(4) << -1;
        QTest::newRow("nothing") << QByteArray() << -1;
    }
    void length() {
        QFETCH(QByteArray, wave);
        QFETCH(int, ms);
        const std::optional<std::chrono::milliseconds> length = waveLength(wave);
        if (ms < 0) {
            QVERIFY(!length);
        } else {
            QVERIFY(length);
            QCOMPARE(length->count(), ms);
        }
    }
};

QTEST_GUILESS_MAIN(WaveLengthTest)
#include "wave_length_test.moc"
