#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

// Where a window's frame goes so that it lies whole within `available`: where it is, when it
// fits, or else moved the least that fits. A frame larger than the area keeps its top-left
// corner, and so its title bar, within the area.
QPoint fittedTopLeft(const QRect& frame, const QRect& available);

// Opens a window at its stored place, or the least move away from it that keeps the window and
// its frame whole on the screen that the place is on. The frame's size is known for certain
// only once the window manager has framed the window, so the place is checked again when the
// window is first painted, once.
class ScreenFit : public QObject {
    Q_OBJECT

  public:
    // `stored` is the top-left corner of the window's frame. The fitter lives as long as the
    // window, and goes after the first check.
    static void place(QWidget& window, QPoint stored);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};
