#pragma once

#include <QAccessibleWidget>

class FuseIndicator;
class QLabel;

// What assistive technology reads of the window beyond Qt's own interfaces. Qt finds these once
// installAccessibleInterfaces() has registered their factory; the application does so at start.
void installAccessibleInterfaces();

// The fuse indicator as a picture whose name (the widget's accessible name) says what it is and
// whose description says the fuse's state in words, since its colour says it to the eye alone.
class FuseIndicatorAccessible : public QAccessibleWidget {
  public:
    explicit FuseIndicatorAccessible(FuseIndicator* indicator);

    QString text(QAccessible::Text t) const override;

  private:
    const FuseIndicator& indicator() const;
};

// A label whose accessible name says what it shows, for example a readout named "Skutečné napětí
// [V]" that shows 12,3. Qt's own interface for a label gives its text only as the name, which the
// accessible name replaces; this one gives the text through the text interface, where a screen
// reader reads a label's text. Read-only, without a caret or selections.
class NamedLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit NamedLabelAccessible(QLabel* label);

    void* interface_cast(QAccessible::InterfaceType type) override;

    using QAccessibleWidget::text;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

  private:
    QString labelText() const;
};
