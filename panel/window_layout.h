#pragma once

#include <QWidget>

// How the window's description is drawn on this platform. What the description cannot say by
// itself, applied once its components exist: character heights in pixels (the description's
// "fontPixelSize" of a widget; uic knows only point sizes) and labels that size themselves to
// their text (its "autoSize").
void finishLayout(QWidget& form);

// Metric-compatible stand-ins for the window's fonts where the machine lacks the originals.
void useFontSubstitutes();
