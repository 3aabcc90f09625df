#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QTimer>

#include "platform/standard_output.h"

namespace zdroj::platform {

namespace {

// How often a pipe's reader is looked for: Windows has no event for a reader that closed.
constexpr int kReaderCheckMs = 250;

bool pipeGoneError(DWORD error) {
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

// A write of no bytes sends nothing, and fails once the pipe's reader has closed it (wine lets
// it pass; the failed write of a line then tells).
bool probeFindsReaderGone(HANDLE output) {
    DWORD written = 0;
    return !WriteFile(output, "", 0, &written, nullptr) && pipeGoneError(GetLastError());
}

}  // namespace

void StandardOutput::holdClosedStreams() {
    for (int fd : {0, 1, 2}) {
        if (_get_osfhandle(fd) != -1) continue;
        // _open takes the lowest free descriptor, which is this one.
        const int held = _open("NUL", _O_RDONLY);
        if (held != fd && held >= 0) _close(held);
    }
}

StandardOutput::StandardOutput(QObject* parent) : QObject(parent) {
    // Only a pipe can lose its reader; a console or a file never does.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_PIPE) return;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &StandardOutput::check);
    timer->start(kReaderCheckMs);
}

// Asked right after a write failed: the system's own word for that failure comes first, since
// the C library tells a closed pipe as EINVAL.
bool StandardOutput::readerGone() const {
    const DWORD lastError = GetLastError();
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetFileType(output) != FILE_TYPE_PIPE) return false;
    return pipeGoneError(lastError) || probeFindsReaderGone(output);
}

void StandardOutput::check() {
    if (!probeFindsReaderGone(GetStdHandle(STD_OUTPUT_HANDLE))) return;
    findChild<QTimer*>()->stop();  // told once: the reader stays gone
    emit readerWentAway();
}

}  // namespace zdroj::platform
