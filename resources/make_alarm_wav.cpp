// Writes the alarm sound, a complete RIFF WAVE file, to the path given as the only argument.
//
// 11025 samples per second, mono, unsigned 8 bits. The first 8000 samples are the tone: a
// full-scale square wave at half the sample rate (about 5.5 kHz) whose phase jumps by one sample
// every 100 samples, which roughens it into an alarm. The other 8000 samples are silence, so the
// sound played back to back alternates tone and pause about every 0.73 s.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSampleRate = 11025;
constexpr std::uint32_t kToneSamples = 8000;
constexpr std::uint32_t kSilenceSamples = 8000;
constexpr std::uint32_t kDataSize = kToneSamples + kSilenceSamples;  // one byte per sample
constexpr std::uint8_t kLow = 0;
constexpr std::uint8_t kHigh = 255;
constexpr std::uint8_t kSilence = 128;
constexpr std::uint32_t kJumpPeriod = 100;

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

std::vector<std::uint8_t> alarmWave() {
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, 4 + (8 + 16) + (8 + kDataSize));  // everything after this field
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kSampleRate);
    put32(out, kSampleRate);  // bytes per second: one byte per sample
    put16(out, 1);            // block alignment
    put16(out, 8);            // bits per sample
    putTag(out, "data");
    put32(out, kDataSize);

    std::uint8_t sample = kLow;
    out.push_back(sample);
    for (std::uint32_t index = 1; index < kToneSamples; ++index) {
        // The sample at 1, 101, 201, ... repeats its predecessor: the phase jump.
        if (index % kJumpPeriod != 1) sample = sample == kLow ? kHigh : kLow;
        out.push_back(sample);
    }
    out.insert(out.end(), kSilenceSamples, kSilence);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> wave = alarmWave();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(wave.data()),
               static_cast<std::streamsize>(wave.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
