#include "sound/play_sound_player.h"

// windows.h first: mmsystem.h builds on its types.
#include <windows.h>

#include <mmsystem.h>

#include "sound/sound_module.h"
#include "sound/wave_length.h"

PlaySoundPlayer::PlaySoundPlayer(const QByteArray& wave)
    : wave_(wave), length_(waveLength(wave).value_or(std::chrono::milliseconds::zero())) {
    ended_.setSingleShot(true);
}

PlaySoundPlayer::~PlaySoundPlayer() {
    // The system reads the wave from our memory while it plays: stop it before that goes.
    if (ended_.isActive()) PlaySoundW(nullptr, nullptr, 0);
}

bool PlaySoundPlayer::open() { return length_.count() > 0 && waveOutGetNumDevs() > 0; }

bool PlaySoundPlayer::play(std::function<void()> ended) {
    if (!open()) return false;
    // No SND_NOSTOP: the sound thread starts no play before the last one's length has passed,
    // and what the device may still be playing then is the wave's silent tail.
    const auto* sound = reinterpret_cast<LPCWSTR>(wave_.constData());
    if (!PlaySoundW(sound, nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT)) return false;
    ended_.disconnect();
    QObject::connect(&ended_, &QTimer::timeout, std::move(ended));
    ended_.start(length_);
    return true;
}

// On Windows the player is built in: PlaySound needs no sound module of its own.
std::unique_ptr<SoundPlayer> loadSoundModule(const QByteArray& wave) {
    return std::make_unique<PlaySoundPlayer>(wave);
}
