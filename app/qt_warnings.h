#pragma once

namespace zdroj::app {

// Qt's own warnings at every start of a window where no sound server runs, which are English and
// leave the user nothing to do: Qt's note that XDG_RUNTIME_DIR is unset (it then takes a folder
// of its own) is dropped, and Qt Multimedia's failed connection to PulseAudio becomes one Czech
// line, told once. Every other message goes on to the handler there was. Call before the
// application object is made, since it warns while it is made.
void filterQtWarnings();

}  // namespace zdroj::app
