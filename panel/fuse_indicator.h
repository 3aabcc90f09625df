#pragma once

#include <QColor>
#include <QWidget>

// The round fuse indicator: a circle filling the widget, in one colour with a black outline, red
// while the supply's current fuse is tripped and lime while it holds. The state is also told to
// assistive technology (FuseIndicatorAccessible), since a colour alone is lost on a screen reader
// and on a colour-blind user.
class FuseIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(bool tripped READ tripped WRITE setTripped)

  public:
    explicit FuseIndicator(QWidget* parent = nullptr);

    bool tripped() const { return tripped_; }
    // Paints the state and, when it changes, tells assistive technology that the indicator's
    // description changed: the poll sets it ten times a second, and a screen reader should hear
    // a trip once, not ten times a second.
    void setTripped(bool tripped);

    const QColor& color() const { return color_; }
    // Repaints only when the colour really changes. Paints only: the state is setTripped's.
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_{Qt::green};
    bool tripped_ = false;
};
