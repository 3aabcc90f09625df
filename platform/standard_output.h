#pragma once

#include <QObject>

class QSocketNotifier;

namespace zdroj::platform {

// Standard output as a script gives it to zdroj-ctl. When its reader goes away (head closing
// the pipe of `watch | head -2`) this tells so at once, even while nothing is being written, so
// that a watch of a steady supply ends then rather than at its next line, which may never come.
class StandardOutput : public QObject {
    Q_OBJECT

  public:
    // Call before anything opens a file. A standard stream the program was started without
    // (`>&-`) is held by /dev/null opened for reading: no file opened later lands on it and
    // takes the program's lines, and a write to a closed output fails as it should.
    static void holdClosedStreams();

    explicit StandardOutput(QObject* parent = nullptr);

    // True once nobody can read what is written any more: a pipe or socket whose reader closed.
    bool readerGone() const;

  signals:
    void readerWentAway();

  private:
    void check();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zdroj::platform
