/*
 * Holds two fixed texts as QStringLiteral, whose data is laid out at compile time.
 */
#include "app/texts.h"

namespace zdroj::texts {

QString applicationTitle() { return QStringLiteral("Zdroj 0-30V a 0-2A"); }

QString noSoundServer() {
    return QStringLiteral("zvukový server (PulseAudio) není k dispozici, alarm nebude slyšet");
}

}  // namespace zdroj::texts
