#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QTimer>

#include "ctl/standard_output.h"

namespace zdroj::ctl {

namespace {

// How often a pipe's reader is looked for: Windows has no event for a reader that closed.
constexpr int kReaderCheckMs = 250;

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

bool StandardOutput::readerGone() const {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetFileType(output) != FILE_TYPE_PIPE) return false;
    // A write of no bytes sends nothing, and fails once the pipe's reader has closed it.
    DWORD written = 0;
    if (WriteFile(output, "", 0, &written, nullptr)) return false;
    const DWORD error = GetLastError();
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

void StandardOutput::check() {
    if (!readerGone()) return;
    findChild<QTimer*>()->stop();  // told once: the reader stays gone
    emit readerWentAway();
}

}  // namespace zdroj::ctl
