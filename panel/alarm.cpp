#include "panel/alarm.h"

#include <QCoreApplication>
#include <cstdio>
#include <utility>

#include "panel/texts.h"

Alarm::Alarm(std::unique_ptr<AlarmOutput> output) : output_(std::move(output)) {}

Alarm::~Alarm() = default;

bool Alarm::request() {
    if (output_->isPlaying()) return false;
    const bool started = output_->play();
    // Once per run, so that a silent alarm is explained in the terminal or the journal.
    static bool silenceTold = false;
    if (!started && output_->lacksAudioOutput() && !std::exchange(silenceTold, true)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                     qPrintable(zdroj::texts::noAudioOutput()));
    }
    return started;
}
