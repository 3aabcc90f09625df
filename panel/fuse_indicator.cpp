#include "panel/fuse_indicator.h"

#include <QPainter>

FuseIndicator::FuseIndicator(QWidget* parent) : QWidget(parent) {}

void FuseIndicator::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void FuseIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(color_);
    // Keep the 1-pixel outline inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
