/*
 * Returns fixed texts: the failed-setting boxes' caption and the silent alarm's stderr message.
 */
#include "panel/texts.h"

namespace zdroj::texts {

QString failedSetCaption() { return QStringLiteral("PELMARIX"); }
QString noAudioOutput() { return QStringLiteral("žádný zvukový výstup nemůže přehrát alarm"); }

}  // namespace zdroj::texts
