#pragma once

#include <QString>

namespace zdroj::texts {

// The application's title: the task bar's text and the caption of the boxes for a failed start
// and a lost supply. It says 30 V where the window's caption ("Laboratorní zdroj 0-24V a 0-2A",
// in the window's description) says 24 V: the program was named for a 30 V supply and kept the
// name when the supply it drives became a 24 V one; both are what users know it by.
QString applicationTitle();
// No sound server to play the alarm on, told once at the start.
QString noSoundServer();

}  // namespace zdroj::texts
