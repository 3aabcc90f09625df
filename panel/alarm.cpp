#include "panel/alarm.h"

#include <QCoreApplication>
#include <QFile>
#include <QPluginLoader>
#include <cstdio>
#include <utility>

#include "panel/sound_thread_output.h"

QUrl AlarmSoundUrl() { return QUrl(QStringLiteral("qrc:/ALARM")); }

QByteArray AlarmSound() {
    QFile sound(QLatin1Char(':') + AlarmSoundUrl().path());
    if (!sound.open(QIODevice::ReadOnly)) return {};
    return sound.readAll();
}

namespace {

// The sound module, looked for relative to the program only: beside it in a build folder, and in
// the library folder beside the programs' folder once installed. Runs on the sound thread, so
// loading Qt Multimedia and its libraries never delays the window. The module stays loaded for
// the rest of the process: Qt Multimedia keeps threads of its own.
std::unique_ptr<SoundPlayer> loadSoundPlayer() {
    const QString programs = QCoreApplication::applicationDirPath();
    for (const QString& path : {programs + QStringLiteral("/libzdroj_sound.so"),
                                programs + QStringLiteral("/" ZDROJ_SOUND_MODULE_FROM_BINDIR)}) {
        QPluginLoader module(path);
        if (auto* plugin = qobject_cast<SoundPlayerPlugin*>(module.instance()))
            return plugin->makePlayer(AlarmSound());
    }
    return nullptr;
}

}  // namespace

Alarm::Alarm() : Alarm(std::make_unique<SoundThreadOutput>(loadSoundPlayer)) {}

Alarm::Alarm(std::unique_ptr<AlarmOutput> output) : output_(std::move(output)) {}

Alarm::~Alarm() = default;

bool Alarm::request() {
    if (output_->isPlaying()) return false;
    const bool started = output_->play();
    // Once per run, so that a silent alarm is explained in the terminal or the journal.
    static bool silenceTold = false;
    if (!started && output_->lacksAudioOutput() && !std::exchange(silenceTold, true)) {
        std::fprintf(stderr, "%s: žádný zvukový výstup nemůže přehrát alarm\n",
                     qPrintable(QCoreApplication::applicationName()));
    }
    return started;
}
