// The alarm's sound output on Qt Multimedia, built as a module of its own: the program loads it
// in the background, so the sound system's many libraries do not delay the window.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <atomic>

#include "panel/alarm.h"

namespace {

// The effect feeds the sound server from its own thread's event loop. On the window's thread the
// sound would break off whenever a bridge call blocks it (a setting takes 200 ms), and the
// effect, seeing its output run dry, would end the alarm early.
class SoundEffectOutput : public AlarmOutput {
  public:
    explicit SoundEffectOutput(const QUrl& source) {
        thread_.setObjectName(QStringLiteral("alarm sound"));
        thread_.start();
        context_.moveToThread(&thread_);
        inSoundThread([this, source] {
            effect_ = new QSoundEffect;
            QObject::connect(effect_, &QSoundEffect::playingChanged, effect_,
                             [this] { playing_ = effect_->isPlaying(); });
            effect_->setSource(source);
        });
    }

    ~SoundEffectOutput() override {
        inSoundThread([this] { delete effect_; });
        thread_.quit();
        thread_.wait();
    }

    bool isPlaying() const override { return playing_; }

    bool play() override {
        // Without an audio output the effect would call itself playing for ever, and a device
        // that turns up later would never hear the alarm.
        if (QMediaDevices::defaultAudioOutput().isNull()) return false;
        // Playing from now on, so that a request before the sound thread gets to it is dropped.
        playing_ = true;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                effect_->play();
                playing_ = effect_->isPlaying();
            },
            Qt::QueuedConnection);
        return true;
    }

  private:
    template <typename Work>
    void inSoundThread(Work work) {
        QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
    }

    QThread thread_;
    QObject context_;                 // lives in thread_: what work for the effect is sent to
    QSoundEffect* effect_ = nullptr;  // created, used and deleted in thread_ only
    std::atomic<bool> playing_{false};
};

}  // namespace

extern "C" Q_DECL_EXPORT AlarmOutput* zdrojMakeAlarmOutput(const QUrl& source) {
    return new SoundEffectOutput(source);
}
