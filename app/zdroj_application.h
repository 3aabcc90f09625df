#pragma once

#include <QApplication>
#include <QString>

// The application object: its title is the caption of every failure box, and a failure thrown
// by an event handler is shown in such a box while the event loop goes on.
class ZdrojApplication : public QApplication {
    Q_OBJECT

  public:
    static constexpr const char* kTitle = "Zdroj 0-30V a 0-2A";

    ZdrojApplication(int& argc, char** argv);

    void setTitle(const QString& title) { title_ = title; }
    const QString& title() const { return title_; }

    // Shows `message` in a modal error box with one OK button and the title as caption.
    void reportFailure(const QString& message);

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    QString title_;
};

// The text a failure box shows: the message with a full stop added when it ends in a character
// that sorts above "." (so a message ending in "!" or "." stays as it is).
QString failureBoxText(const QString& message);
