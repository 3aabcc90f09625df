#include "panel/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

int fittedStart(int start, int length, int areaStart, int areaLength) {
    // Past the far edge first, so that a frame too long for the area ends at its near edge.
    const int pastFarEdge = start + length - (areaStart + areaLength);
    if (pastFarEdge > 0) start -= pastFarEdge;
    return std::max(start, areaStart);
}

QRect availableAround(const QWidget& window, QPoint point) {
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = window.screen();
    return screen ? screen->availableGeometry() : QRect();
}

void fitOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect available = availableAround(window, frame.topLeft());
    if (available.isEmpty()) return;
    const QPoint fitted = fittedTopLeft(frame, available);
    if (fitted != frame.topLeft()) window.move(fitted);
}

}  // namespace

QPoint fittedTopLeft(const QRect& frame, const QRect& available) {
    return {fittedStart(frame.left(), frame.width(), available.left(), available.width()),
            fittedStart(frame.top(), frame.height(), available.top(), available.height())};
}

void ScreenFit::place(QWidget& window, QPoint stored) {
    window.move(stored);
    fitOnScreen(window);
    window.installEventFilter(new ScreenFit(&window));
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    auto* window = static_cast<QWidget*>(watched);
    // Painting into an image before the window is shown does not count.
    if (event->type() != QEvent::Paint || !window->isVisible()) return false;
    window->removeEventFilter(this);
    // Not from within the paint itself.
    QTimer::singleShot(0, window, [window] { fitOnScreen(*window); });
    deleteLater();
    return false;
}
