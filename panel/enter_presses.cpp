/*
 * Watches a button's key presses and turns an unmodified Return or keypad Enter into a click.
 */
#include "panel/enter_presses.h"

#include <QAbstractButton>
#include <QKeyEvent>

void EnterPresses::install(QAbstractButton& button) {
    button.installEventFilter(new EnterPresses(&button));
}

bool EnterPresses::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // Repeats of a held key skip the click but are still consumed, so they go no further.
    if (!key->isAutoRepeat()) button->click();
    return true;
}
