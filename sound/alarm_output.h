#pragma once

// What makes the alarm's sound: the platform's sound output on a thread of its own, or a
// stand-in in tests.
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
