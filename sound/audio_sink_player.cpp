#include "sound/audio_sink_player.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>

namespace {

constexpr int kHeaderSize = 44;

template <typename Number>
Number field(const QByteArray& wave, int offset) {
    // Little-endian, read from the highest byte down: the bytes 0x11 0x2B give 0x2B << 8 | 0x11 =
    // 11025.
    Number value = 0;
    for (int byte = int(sizeof(Number)) - 1; byte >= 0; --byte)
        value = Number(value << 8 | Number(quint8(wave.at(offset + byte))));
    return value;
}

}  // namespace

AudioSinkPlayer::AudioSinkPlayer(const QByteArray& wave) {
    if (wave.size() < kHeaderSize || !wave.startsWith("RIFF") || wave.mid(8, 8) != "WAVEfmt " ||
        wave.mid(36, 4) != "data" || field<quint16>(wave, 20) != 1)
        return;  // no samples: open() fails and the alarm stays silent
    format_.setSampleRate(int(field<quint32>(wave, 24)));
    format_.setChannelCount(field<quint16>(wave, 22));
    switch (field<quint16>(wave, 34)) {
        case 8:
            format_.setSampleFormat(QAudioFormat::UInt8);
            break;
        case 16:
            format_.setSampleFormat(QAudioFormat::Int16);
            break;
        default:
            return;
    }
    samples_ = wave.mid(kHeaderSize, int(field<quint32>(wave, 40)));
    feeder_.setInterval(kFeedIntervalMs);
    QObject::connect(&feeder_, &QTimer::timeout, [this] { feed(); });
}

AudioSinkPlayer::~AudioSinkPlayer() = default;

bool AudioSinkPlayer::open() {
    if (sink_) return true;
    if (samples_.isEmpty()) return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    sink_ = std::make_unique<QAudioSink>(device, format_);
    // Room for the whole sound where the server allows it, so a busy machine cannot starve it.
    sink_->setBufferSize(samples_.size());
    stream_ = sink_->start();
    if (!stream_ || sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError) {
        sink_.reset();
        stream_ = nullptr;
        return false;
    }
    sink_->suspend();
    return true;
}

bool AudioSinkPlayer::play(std::function<void()> ended) {
    if (!open()) return false;
    ended_ = std::move(ended);
    // The last play's underrun may be reported only after that play was taken for ended and the
    // stream paused; Qt's PulseAudio sink then marks the paused stream idle, and resume() would
    // leave it paused and this play silent. Paused again, resume() restarts it.
    if (sink_->state() != QAudio::SuspendedState) sink_->suspend();
    sink_->resume();
    endUsecs_ = sink_->processedUSecs() + soundUsecs();
    written_ = 0;
    sinceStart_.start();
    feed();
    feeder_.start();
    return true;
}

void AudioSinkPlayer::feed() {
    // A tick finds no sink when the feed() inside play() dropped it before the timer was started.
    if (!sink_) return finish();
    if (written_ < samples_.size()) {
        const qint64 room = std::min<qint64>(sink_->bytesFree(), samples_.size() - written_);
        if (room > 0) {
            const qint64 pushed = stream_->write(samples_.constData() + written_, room);
            if (pushed > 0) written_ += pushed;
        }
    }
    const bool played = written_ == samples_.size() && sink_->processedUSecs() >= endUsecs_;
    const bool broken = sink_->state() == QAudio::StoppedState ||
                        sink_->error() == QAudio::IOError || sink_->error() == QAudio::FatalError;
    const bool stuck = sinceStart_.elapsed() > soundUsecs() / 1000 + kStuckMarginMs;
    // A sound that ran late but did finish keeps its stream.
    if (broken || (stuck && !played)) {
        sink_.reset();
        stream_ = nullptr;
    }
    if (played || broken || stuck) finish();
}

void AudioSinkPlayer::finish() {
    feeder_.stop();
    if (sink_) sink_->suspend();
    // Moved out before the call, so a callback that starts another play can set ended_ anew.
    if (auto ended = std::move(ended_)) ended();
}

qint64 AudioSinkPlayer::soundUsecs() const { return format_.durationForBytes(samples_.size()); }
