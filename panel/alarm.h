#pragma once

#include <QByteArray>
#include <QUrl>
#include <memory>

// Where the alarm sound lives among the program's own resources.
QUrl AlarmSoundUrl();
// The alarm sound itself, a RIFF WAVE file, read from the program's resources.
QByteArray AlarmSound();

// What makes the sound: the sound output of the platform, or a stand-in in tests.
class AlarmOutput {
  public:
    virtual ~AlarmOutput() = default;
    virtual bool isPlaying() const = 0;
    // Starts the sound from its beginning and returns at once; false when it cannot start yet
    // or there is no audio output to play it on.
    virtual bool play() = 0;
    // True once the output looked for an audio output and found none to play on (not while it
    // is still looking).
    virtual bool lacksAudioOutput() const { return false; }
};

// The alarm played while the supply's fuse is tripped. Requests come ten times a second while
// the fuse stays tripped; each one that arrives while the sound still plays is dropped, so the
// sound repeats back to back instead of restarting. Without a working sound output the alarm
// stays silent: nothing else sounds in its place and nothing fails.
class Alarm {
  public:
    // The embedded sound on the platform's default audio output, played by the sound module on a
    // thread of its own.
    Alarm();
    explicit Alarm(std::unique_ptr<AlarmOutput> output);
    ~Alarm();
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

    // True when this request started the sound; false when it was dropped or cannot sound.
    bool request();
    bool isPlaying() const { return output_->isPlaying(); }

  private:
    std::unique_ptr<AlarmOutput> output_;
};
