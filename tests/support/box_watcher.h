#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace zdroj::test {

// Notes every message box that becomes the active modal widget and closes it with OK (unless its
// text is in keepOpen), so tests can run code that opens boxes and then check what the user was
// shown.
class BoxWatcher : public QObject {
  public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QWidget* owner;
        QStringList topLevelsVisible;  // object names of the other visible windows meanwhile
        int otherBoxesVisible;         // other message boxes on the screen meanwhile
        QString detailedText;          // behind the box's details button; empty without one
    };

    explicit BoxWatcher(QObject* parent = nullptr) : QObject(parent) {
        connect(&poll_, &QTimer::timeout, this, &BoxWatcher::look);
        poll_.start(5);
    }

    QList<Seen> seen;
    QStringList keepOpen;  // texts of boxes that the test closes itself, or the program does
    std::function<void(const Seen&)> onSeen;

  private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_) return;
        last_ = box;
        QStringList others;
        int otherBoxes = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget == box || !widget->isVisible()) continue;
            others << widget->objectName();
            if (qobject_cast<QMessageBox*>(widget)) ++otherBoxes;
        }
        seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     box->parentWidget(), others, otherBoxes, box->detailedText()});
        if (onSeen) onSeen(seen.back());
        if (!keepOpen.contains(box->text())) box->done(QMessageBox::Ok);
    }

    QTimer poll_;
    QPointer<QMessageBox> last_;
};

}  // namespace zdroj::test
