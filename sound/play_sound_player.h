#pragma once

#include <QByteArray>
#include <QTimer>
#include <chrono>

#include "sound/sound_player.h"

// The alarm on Windows through the system's own wave output (PlaySoundW of the wave in memory),
// asynchronous, never the system's default sound in its place. PlaySound does not tell when a
// sound is over; the play ends when the wave's own length has passed.
class PlaySoundPlayer : public SoundPlayer {
  public:
    // `wave` is a complete RIFF WAVE file; it is kept for as long as the system may play it.
    explicit PlaySoundPlayer(const QByteArray& wave);
    ~PlaySoundPlayer() override;

    // True when the system has a wave output to play on.
    bool open() override;
    bool play(std::function<void()> ended) override;

  private:
    QByteArray wave_;
    std::chrono::milliseconds length_;
    QTimer ended_;
};
