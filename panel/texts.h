#pragma once

#include <QString>

// The window's own texts.
namespace zdroj::texts {

// The caption of the box for a failed setting, the name of the supply's maker, unlike the
// application's title: that box speaks for the supply, which did not answer.
QString failedSetCaption();
QString noAudioOutput();  // the alarm has nowhere to sound

}  // namespace zdroj::texts
