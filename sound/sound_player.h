#pragma once

#include <QByteArray>
#include <QtPlugin>
#include <functional>
#include <memory>

// Plays the alarm's wave on an audio output. Only the sound thread (SoundThreadOutput) calls it,
// so whatever the sound server makes it wait for, no window waits with it.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Opens a stream on the default audio output unless one is open; true when one is. May
    // block for as long as the sound server takes to answer.
    virtual bool open() = 0;
    // Starts the sound from its beginning on the open stream and returns at once; `ended`
    // follows on the same thread once the sound has been played out. False, without `ended`,
    // when nothing could be started.
    virtual bool play(std::function<void()> ended) = 0;
};

// What the sound module offers: players on Qt Multimedia for a RIFF WAVE file's samples.
class SoundPlayerPlugin {
  public:
    virtual ~SoundPlayerPlugin() = default;
    virtual std::unique_ptr<SoundPlayer> makePlayer(const QByteArray& wave) = 0;
};

#define ZdrojSoundPlayerPlugin_iid "org.zdroj.SoundPlayerPlugin/1"
Q_DECLARE_INTERFACE(SoundPlayerPlugin, ZdrojSoundPlayerPlugin_iid)
