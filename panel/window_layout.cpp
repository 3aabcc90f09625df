/*
 * Applies the font and label sizes that widgets carry as dynamic properties, and registers
 * replacements for font families that may not be installed.
 */
#include "panel/window_layout.h"

#include <QFont>
#include <QLabel>
#include <QVariant>

namespace {

void applyPixelSize(QWidget& widget) {
    const QVariant pixelSize = widget.property("fontPixelSize");
    // A widget without the property keeps the font it inherits.
    if (!pixelSize.isValid()) return;
    QFont font = widget.font();
    font.setPixelSize(pixelSize.toInt());
    widget.setFont(font);
}

}  // namespace

void finishLayout(QWidget& form) {
    // The form first: children without a height of their own inherit its 11 pixels.
    applyPixelSize(form);
    const QList<QWidget*> children = form.findChildren<QWidget*>();
    for (QWidget* child : children) applyPixelSize(*child);
    // A separate pass, because adjustSize measures the text in the current font, so the fonts must
    // be set first.
    for (QWidget* child : children)
        if (child->property("autoSize").toBool()) child->adjustSize();
}

void useFontSubstitutes() {
    // Substitutes are tried in the order listed.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                              QStringLiteral("Liberation Serif"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}
