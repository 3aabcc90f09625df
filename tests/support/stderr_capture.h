#pragma once

#include <unistd.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>

namespace zdroj::test {

// Sends the process's standard error into a file for as long as it lives, so that a test can read
// the lines a program writes there.
class StderrCapture {
  public:
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far that begin with `prefix`.
    QStringList lines(const QString& prefix) {
        std::fflush(stderr);
        QFile written(file_.fileName());
        written.open(QIODevice::ReadOnly);
        QStringList out;
        for (const QString& line : QString::fromUtf8(written.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(prefix)) out << line.mid(prefix.size());
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace zdroj::test
