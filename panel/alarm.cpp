#include "panel/alarm.h"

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
    void play() override {
        // An effect without a usable device stays silent rather than failing.
        if (effect_.status() == QSoundEffect::Error) return;
        effect_.play();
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
    output_->play();
    return true;
}
