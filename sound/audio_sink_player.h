#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "sound/sound_player.h"

class QAudioSink;
class QIODevice;

// The alarm on Qt Multimedia's QAudioSink: one stream, opened once and kept, suspended between
// plays so that it costs nothing while silent. Each play pushes the wave's samples into it and
// ends when the sink's processed time has passed the last sample: the sink's real progress, which
// no stuck flag can fake. A play that outlasts the sound by kStuckMargin is given up with its
// stream, and the next play opens a new one.
class AudioSinkPlayer : public SoundPlayer {
  public:
    static constexpr int kStuckMarginMs = 1000;
    static constexpr int kFeedIntervalMs = 20;

    // `wave` is a RIFF WAVE file of PCM samples with the canonical 44-byte header.
    explicit AudioSinkPlayer(const QByteArray& wave);
    ~AudioSinkPlayer() override;

    bool open() override;
    bool play(std::function<void()> ended) override;

  private:
    void feed();
    void finish();
    qint64 soundUsecs() const;

    QAudioFormat format_;
    QByteArray samples_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* stream_ = nullptr;  // the sink's, valid while sink_ is
    QTimer feeder_;                // while a play runs: pushes samples and watches the progress
    qint64 written_ = 0;
    qint64 endUsecs_ = 0;  // the sink's processed time once the play's last sample is played
    QElapsedTimer sinceStart_;
    std::function<void()> ended_;
};
