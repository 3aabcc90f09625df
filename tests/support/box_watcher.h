#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace zdroj::test {

// Notes every message box that becomes the active modal widget and closes it with OK, so tests
// can run code that opens boxes and then check what the user was shown.
class BoxWatcher : public QObject {
  public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QWidget* owner;
        QStringList topLevelsVisible;  // object names of the other visible windows meanwhile
    };

    explicit BoxWatcher(QObject* parent = nullptr) : QObject(parent) {
        connect(&poll_, &QTimer::timeout, this, &BoxWatcher::look);
        poll_.start(5);
    }

    QList<Seen> seen;

  private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_) return;
        last_ = box;
        QStringList others;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != box && widget->isVisible()) others << widget->objectName();
        seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     box->parentWidget(), others});
        box->done(QMessageBox::Ok);
    }

    QTimer poll_;
    QPointer<QMessageBox> last_;
};

}  // namespace zdroj::test
