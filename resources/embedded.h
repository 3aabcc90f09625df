#pragma once

#include <QByteArray>
#include <QIcon>

// What the programs carry in their own resources instead of reading it from files.

// The program's icon.
QIcon zdrojIcon();
// The alarm sound, a RIFF WAVE file, embedded under the name "ALARM".
QByteArray alarmSound();
