#pragma once

#include <QObject>

class QScrollBar;

// Keys for a focused horizontal bar, as users of the window expect them: Left and Up one code
// down, Right and Down one code up, Page Up and Page Down a page down and up, Home and End to
// the ends. QScrollBar's own handling turns Left and Right round for horizontal bars.
class BarKeys : public QObject {
    Q_OBJECT

  public:
    // The handler lives as long as the bar.
    static void install(QScrollBar& bar);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};
