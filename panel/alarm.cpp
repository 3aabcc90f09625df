#include "panel/alarm.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <future>
#include <utility>

// Outside any namespace: the resource's registration function is global.
static void registerAlarmResource() { Q_INIT_RESOURCE(alarm); }

QUrl AlarmSoundUrl() {
    // The resource sits in a static library, where nothing else would pull its registration in.
    static const bool registered = (registerAlarmResource(), true);
    Q_UNUSED(registered);
    return QUrl(QStringLiteral("qrc:/ALARM"));
}

namespace {

// The sound output from the sound module, which is loaded on a thread of its own from the
// alarm's construction on; the first request waits for the load if it is not done yet.
class SoundModuleOutput : public AlarmOutput {
  public:
    SoundModuleOutput()
        : loading_(std::async(std::launch::async, loadSoundModule, soundModulePaths())) {}

    bool isPlaying() const override {
        const AlarmOutput* output = loaded();
        return output && output->isPlaying();
    }
    bool play() override {
        AlarmOutput* output = loaded();
        return output && output->play();
    }

  private:
    using MakeOutput = AlarmOutput* (*)(const QUrl&);

    // The module stays loaded for the rest of the process: Qt Multimedia keeps threads of its own.
    static void* loadSoundModule(const QStringList& paths) {
        for (const QString& path : paths) {
            if (void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
                return module;
        }
        return nullptr;
    }

    // Installed, the module lies in the library folder beside the programs' folder; in a build
    // folder, where it was built.
    static QStringList soundModulePaths() {
        return {QCoreApplication::applicationDirPath() +
                    QStringLiteral("/" ZDROJ_SOUND_MODULE_FROM_BINDIR),
                QStringLiteral(ZDROJ_SOUND_MODULE_IN_BUILD)};
    }

    AlarmOutput* loaded() const {
        if (!resolved_) {
            resolved_ = true;
            if (void* module = loading_.get()) {
                if (auto make = reinterpret_cast<MakeOutput>(dlsym(module, "zdrojMakeAlarmOutput")))
                    output_.reset(make(AlarmSoundUrl()));
            }
        }
        return output_.get();
    }

    mutable std::future<void*> loading_;
    mutable bool resolved_ = false;
    mutable std::unique_ptr<AlarmOutput> output_;
};

}  // namespace

Alarm::Alarm() : Alarm(std::make_unique<SoundModuleOutput>()) {}

Alarm::Alarm(std::unique_ptr<AlarmOutput> output) : output_(std::move(output)) {}

Alarm::~Alarm() = default;

bool Alarm::request() {
    if (output_->isPlaying()) return false;
    const bool started = output_->play();
    // Once per run, so that a silent alarm is explained in the terminal or the journal.
    static bool silenceTold = false;
    if (!started && !std::exchange(silenceTold, true)) {
        std::fprintf(stderr, "%s: žádný zvukový výstup nemůže přehrát alarm\n",
                     qPrintable(QCoreApplication::applicationName()));
    }
    return started;
}
