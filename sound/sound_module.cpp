/*
 * Tries two paths in turn and returns a player from the first library whose root object is a
 * SoundPlayerPlugin, or null if neither has one.
 */
#include "sound/sound_module.h"

#include <QCoreApplication>
#include <QPluginLoader>

std::unique_ptr<SoundPlayer> loadSoundModule(const QByteArray& wave) {
    const QString programs = QCoreApplication::applicationDirPath();
    for (const QString& path : {programs + QStringLiteral("/libzdroj_sound.so"),
                                programs + QStringLiteral("/" ZDROJ_SOUND_MODULE_FROM_BINDIR)}) {
        QPluginLoader module(path);
        if (auto* plugin = qobject_cast<SoundPlayerPlugin*>(module.instance()))
            return plugin->makePlayer(wave);
    }
    return nullptr;
}
