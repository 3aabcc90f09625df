#include "app/qt_warnings.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <atomic>
#include <cstdio>

#include "app/texts.h"

namespace zdroj::app {

namespace {

QtMessageHandler previousHandler = nullptr;  // set once, before any thread that may warn
std::atomic<bool> soundServerTold{false};

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg) {
        if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
        if (message.startsWith(QLatin1String("PulseAudioService: pa_context_connect() failed"))) {
            // The sound thread says so; the line is the program's, as its other lines are.
            if (!soundServerTold.exchange(true))
                std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                             qPrintable(texts::noSoundServer()));
            return;
        }
    }
    previousHandler(type, context, message);
}

}  // namespace

void filterQtWarnings() { previousHandler = qInstallMessageHandler(filter); }

}  // namespace zdroj::app
