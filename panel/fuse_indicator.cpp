#include "panel/fuse_indicator.h"

#include <QAccessible>
#include <QPainter>

namespace {

const QColor kTrippedColor{0xFF, 0x00, 0x00};
const QColor kHoldsColor{0x00, 0xFF, 0x00};

}  // namespace

FuseIndicator::FuseIndicator(QWidget* parent) : QWidget(parent) {}

void FuseIndicator::setTripped(bool tripped) {
    // Painted on every call, so that a colour set by setColor follows the state again.
    setColor(tripped ? kTrippedColor : kHoldsColor);
    if (tripped == tripped_) return;
    tripped_ = tripped;
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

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
