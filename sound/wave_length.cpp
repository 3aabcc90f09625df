/*
 * Takes the byte rate from the fixed header, then walks the chunks to "data" and divides its
 * declared size by that rate.
 */
#include "sound/wave_length.h"

namespace {

quint32 field32(const QByteArray& wave, qsizetype offset) {
    quint32 value = 0;
    // The lowest byte comes first in the file, so the bytes are folded in from the last.
    for (int byte = 3; byte >= 0; --byte) value = value << 8 | quint8(wave.at(offset + byte));
    return value;
}

}  // namespace

std::optional<std::chrono::milliseconds> waveLength(const QByteArray& wave) {
    if (wave.size() < 36 || !wave.startsWith("RIFF") || wave.mid(8, 8) != "WAVEfmt ")
        return std::nullopt;
    const quint32 bytesPerSecond = field32(wave, 28);
    if (bytesPerSecond == 0) return std::nullopt;
    // The chunks after "fmt " up to "data"; a file may carry others (LIST) between them.
    qsizetype chunk = 20 + qsizetype(field32(wave, 16));
    while (chunk + 8 <= wave.size()) {
        const quint32 size = field32(wave, chunk + 4);
        if (wave.mid(chunk, 4) == "data") {
            // Adding the divisor less one rounds up: 1 byte at 8000 per second gives 8999 / 8000 =
            // 1 ms.
            const quint64 ms = (quint64(size) * 1000 + bytesPerSecond - 1) / bytesPerSecond;
            return std::chrono::milliseconds(ms);
        }
        // An odd-sized chunk is followed by a pad byte.
        chunk += 8 + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}
