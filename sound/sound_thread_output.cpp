#include "sound/sound_thread_output.h"

#include <QThread>
#include <atomic>
#include <vector>

// Everything the sound thread works with; the window's thread reads only the atomics.
struct SoundThreadOutput::SoundThread {
    QThread thread;
    QObject context;                      // lives in `thread`: what work is sent to
    std::unique_ptr<SoundPlayer> player;  // made, used and destroyed in `thread` only
    std::atomic<bool> open{false};        // the player has a stream: a play can start at once
    std::atomic<bool> opening{false};     // an attempt to open is queued or under way
    std::atomic<bool> noOutput{false};    // the last attempt to open found no audio output
    std::atomic<bool> sounding{false};    // from a request until the player reports the end

    template <typename Work>
    void post(Work work) {
        QMetaObject::invokeMethod(&context, std::move(work), Qt::QueuedConnection);
    }

    // In the sound thread.
    void tryOpen() {
        open = player && player->open();
        noOutput = !open;
        opening = false;
    }
};

namespace {

// Sound threads that did not end within the close wait, still stuck in the sound server: they
// may wake up and use their state, so it is kept for the rest of the process.
std::vector<SoundThreadOutput::SoundThread*>& leftBehind() {
    static auto* const stuck = new std::vector<SoundThreadOutput::SoundThread*>;
    return *stuck;
}

}  // namespace

SoundThreadOutput::SoundThreadOutput(MakePlayer makePlayer)
    : sound_(std::make_unique<SoundThread>()) {
    SoundThread* sound = sound_.get();
    sound->thread.setObjectName(QStringLiteral("alarm sound"));
    sound->context.moveToThread(&sound->thread);
    sound->thread.start();
    sound->opening = true;
    sound->post([sound, makePlayer = std::move(makePlayer)] {
        sound->player = makePlayer();
        sound->tryOpen();
    });
}

SoundThreadOutput::~SoundThreadOutput() {
    SoundThread* sound = sound_.get();
    sound->post([sound] {
        sound->player.reset();
        sound->thread.quit();
    });
    if (!sound->thread.wait(kCloseWait)) leftBehind().push_back(sound_.release());
}

bool SoundThreadOutput::anyLeftBehind() { return !leftBehind().empty(); }

bool SoundThreadOutput::isPlaying() const { return sound_->sounding; }

bool SoundThreadOutput::lacksAudioOutput() const { return sound_->noOutput; }

bool SoundThreadOutput::play() {
    SoundThread* sound = sound_.get();
    if (!sound->open) {
        // One attempt at a time: a server that does not answer must not pile them up.
        if (!sound->opening.exchange(true)) sound->post([sound] { sound->tryOpen(); });
        return false;
    }
    // Sounding from now on, so that a request before the sound thread gets to it is dropped.
    sound->sounding = true;
    sound->post([sound] {
        const bool started = sound->player->play([sound] { sound->sounding = false; });
        if (!started) {
            sound->open = false;
            sound->sounding = false;
        }
    });
    return true;
}
