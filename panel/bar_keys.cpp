/*
 * Turns plain key presses on a scroll bar into slider actions before the bar's own key handling
 * sees them. Keys it does not know, and other events, pass on to the bar.
 */
#include "panel/bar_keys.h"

#include <QKeyEvent>
#include <QScrollBar>

void BarKeys::install(QScrollBar& bar) { bar.installEventFilter(new BarKeys(&bar)); }

bool BarKeys::eventFilter(QObject* watched, QEvent* event) {
    auto* bar = qobject_cast<QScrollBar*>(watched);
    if (!bar || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrows on the numeric keypad carry KeypadModifier, so that one is masked out; with Shift,
    // Ctrl or Alt held the key is left to the bar.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;

    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            action = QAbstractSlider::SliderToMinimum;
            break;
        case Qt::Key_End:
            action = QAbstractSlider::SliderToMaximum;
            break;
        default:
            return false;
    }
    // The same path as the bar's arrows: it notifies, then moves.
    bar->triggerAction(action);
    // Consumes the key; otherwise the bar would handle it too and move a second time.
    return true;
}
