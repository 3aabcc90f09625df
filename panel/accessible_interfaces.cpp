/*
 * Chooses an accessibility interface for the fuse indicator and for named labels, and answers what
 * those interfaces are asked. Once the factory is installed, Qt calls it with a class name and an
 * object, and a null result leaves the object to Qt's other factories. The interfaces keep no copy
 * of the state: each answer is read from the widget when it is asked for.
 */
#include "panel/accessible_interfaces.h"

#include <QLabel>

#include "panel/fuse_indicator.h"

namespace {

QAccessibleInterface* windowInterface(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("FuseIndicator"))
        return new FuseIndicatorAccessible(static_cast<FuseIndicator*>(object));
    // Labels without an accessible name keep Qt's interface, which reads their text as the name.
    if (className == QLatin1String("QLabel")) {
        auto* label = static_cast<QLabel*>(object);
        // Qt keeps the interface it gets for an object, so a label needs its accessible name
        // before the first query; one set later does not bring it here.
        if (!label->accessibleName().isEmpty()) return new NamedLabelAccessible(label);
    }
    return nullptr;
}

QString fuseStateText(bool tripped) {
    return tripped ? QStringLiteral("vypadla") : QStringLiteral("drží");
}

}  // namespace

void installAccessibleInterfaces() { QAccessible::installFactory(windowInterface); }

FuseIndicatorAccessible::FuseIndicatorAccessible(FuseIndicator* indicator)
    : QAccessibleWidget(indicator, QAccessible::Graphic) {}

QString FuseIndicatorAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Description) return fuseStateText(indicator().tripped());
    return QAccessibleWidget::text(t);
}

const FuseIndicator& FuseIndicatorAccessible::indicator() const {
    return *static_cast<const FuseIndicator*>(widget());
}

NamedLabelAccessible::NamedLabelAccessible(QLabel* label)
    : QAccessibleWidget(label, QAccessible::StaticText) {}

void* NamedLabelAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast matters: the text interface is the second base, so its address differs from that of
    // the object, and a void pointer cannot be adjusted afterwards.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString NamedLabelAccessible::text(int startOffset, int endOffset) const {
    // The end offset is exclusive: for "12,3", offsets 0 and 2 give mid(0, 2), which is "12".
    return labelText().mid(startOffset, endOffset - startOffset);
}

int NamedLabelAccessible::characterCount() const { return int(labelText().size()); }

QString NamedLabelAccessible::attributes(int, int* startOffset, int* endOffset) const {
    // One run without attributes over the whole text.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void NamedLabelAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
}

QString NamedLabelAccessible::labelText() const {
    return static_cast<const QLabel*>(widget())->text();
}
