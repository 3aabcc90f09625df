#pragma once

#include <QByteArray>
#include <memory>

#include "sound/sound_player.h"

// A player for `wave`. On Windows the built-in PlaySound player; elsewhere one from the sound
// module (libzdroj_sound.so), looked for relative to the program only: beside it in a build folder,
// and in the library folder beside the programs' folder once installed. Nothing when the module
// cannot be loaded. Meant for the sound thread, so that loading Qt Multimedia and its libraries
// never delays the window. The module stays loaded for the rest of the process: Qt Multimedia keeps
// threads of its own.
std::unique_ptr<SoundPlayer> loadSoundModule(const QByteArray& wave);
