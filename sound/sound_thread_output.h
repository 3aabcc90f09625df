#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "sound/alarm_output.h"
#include "sound/sound_player.h"

// The alarm's output on a thread of its own: the player is made, opened and played there, and
// the window's thread only posts work to it and reads what it reports. A blocking bridge call
// cannot cut the sound short, and a sound server that hangs cannot hang the window.
class SoundThreadOutput : public AlarmOutput {
  public:
    using MakePlayer = std::function<std::unique_ptr<SoundPlayer>()>;
    // How long closing waits for the sound thread before leaving it behind.
    static constexpr std::chrono::milliseconds kCloseWait{300};

    // `makePlayer` runs on the sound thread, which opens the player's stream straight away.
    explicit SoundThreadOutput(MakePlayer makePlayer);
    ~SoundThreadOutput() override;

    // True once a sound thread was left behind, still inside the sound system. The process must
    // then end without running its static destructors: Qt Multimedia's would pull the sound
    // system away under that thread, which aborts.
    static bool anyLeftBehind();

    bool isPlaying() const override;
    // False while no stream is open: then it asks the sound thread to try again, so an output
    // that appears later is used.
    bool play() override;
    bool lacksAudioOutput() const override;

    struct SoundThread;

  private:
    std::unique_ptr<SoundThread> sound_;
};
