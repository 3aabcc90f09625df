#pragma once

#include <QObject>

class QAbstractButton;

// Enter and keypad Enter on a focused button press it, as Space does; Qt does that by itself
// only for buttons in dialogs. A held key presses once, as a held Space does.
class EnterPresses : public QObject {
    Q_OBJECT

  public:
    // The handler lives as long as the button.
    static void install(QAbstractButton& button);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};
