#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <optional>
#include <ostream>
#include <utility>

#include "ctl/command_line.h"
#include "ctl/commands.h"

// What every zdroj-ctl command does alike, on the bridge or over SCPI: its lines written at once
// and its run on the event loop.
namespace zdroj::ctl {

// Writes `text` at once, so that a run killed later has lost nothing it wrote. False once the
// stream has failed, as when the reader of a pipe went away.
bool writeNow(std::ostream& stream, const QString& text);

// A line for standard error, with the program's name.
QString diagnosticLine(const QString& line);

// Writes `text` to standard output at once. Nothing when it was written; otherwise the exit code
// to end with: success when the reader went away, as after Ctrl+C, and an error told on
// standard error for any other failure (a full disk, a closed output).
std::optional<int> writeOut(const CtlEnvironment& environment, const QString& text);

// A command's run on the event loop, while the model's exchanges or the socket go on: it ends
// once, with its exit code.
class LoopRun {
  public:
    void end(int exitCode) {
        if (std::exchange(ended_, true)) return;
        exitCode_ = exitCode;
        loop_.quit();
    }
    // Returns at once for a run that ended before its loop began.
    int exec() {
        if (!ended_) loop_.exec();
        return exitCode_;
    }
    QObject* context() { return &loop_; }
    bool ended() const { return ended_; }

  private:
    QEventLoop loop_;
    bool ended_ = false;
    int exitCode_ = kSuccess;
};

}  // namespace zdroj::ctl
