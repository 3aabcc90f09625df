#pragma once

#include <memory>

#include "sound/alarm_output.h"

// The alarm played while the supply's fuse is tripped. Requests come ten times a second while
// the fuse stays tripped; each one that arrives while the sound still plays is dropped, so the
// sound repeats back to back instead of restarting. Without a working sound output the alarm
// stays silent: nothing else sounds in its place and nothing fails.
class Alarm {
  public:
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
