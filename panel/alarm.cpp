#include "panel/alarm.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

// Outside any namespace: the resource's registration function is global.
static void registerAlarmResource() { Q_INIT_RESOURCE(alarm); }

QUrl AlarmSoundUrl() {
    // The resource sits in a static library, where nothing else would pull its registration in.
    static const bool registered = (registerAlarmResource(), true);
    Q_UNUSED(registered);
    return QUrl(QStringLiteral("qrc:/ALARM"));
}

namespace {

class SoundEffectOutput : public AlarmOutput {
  public:
    SoundEffectOutput() { effect_.setSource(AlarmSoundUrl()); }

    bool isPlaying() const override { return effect_.isPlaying(); }
    bool play() override {
        // Without an audio output the effect would call itself playing for ever, and a device
        // that turns up later would never hear the alarm.
        if (QMediaDevices::defaultAudioOutput().isNull()) return false;
        effect_.play();
        return true;
    }

  private:
    QSoundEffect effect_;
};

}  // namespace

Alarm::Alarm() : Alarm(std::make_unique<SoundEffectOutput>()) {}

Alarm::Alarm(std::unique_ptr<AlarmOutput> output) : output_(std::move(output)) {}

Alarm::~Alarm() = default;

bool Alarm::request() {
    if (output_->isPlaying()) return false;
    return output_->play();
}
