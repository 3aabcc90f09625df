#pragma once

#include <QColor>
#include <QWidget>

// The round fuse indicator: a circle filling the widget, in one colour with a black outline.
class FuseIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

  public:
    explicit FuseIndicator(QWidget* parent = nullptr);

    const QColor& color() const { return color_; }
    // Repaints only when the colour really changes: the poll sets it ten times a second.
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_{Qt::green};
};
