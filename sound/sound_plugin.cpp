// The sound module: the alarm's player on Qt Multimedia as a Qt plugin, which the program loads
// on its sound thread, so that the sound system's many libraries do not delay the window.
#include <QObject>

#include "sound/audio_sink_player.h"

class AudioSinkPlugin : public QObject, public SoundPlayerPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZdrojSoundPlayerPlugin_iid)
    Q_INTERFACES(SoundPlayerPlugin)

  public:
    std::unique_ptr<SoundPlayer> makePlayer(const QByteArray& wave) override {
        return std::make_unique<AudioSinkPlayer>(wave);
    }
};

#include "sound_plugin.moc"
