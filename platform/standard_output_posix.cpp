#include "platform/standard_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace zdroj::platform {

void StandardOutput::holdClosedStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held != fd && held >= 0) ::close(held);
    }
}

StandardOutput::StandardOutput(QObject* parent) : QObject(parent) {
    // A pipe's or socket's writing end reports POLLERR or POLLHUP once its reader closed, which
    // Qt tells through an exception notifier (a read or write one would wake on every byte of
    // room); a file or terminal never does.
    notifier_ = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StandardOutput::check);
}

bool StandardOutput::readerGone() const {
    pollfd output{STDOUT_FILENO, 0, 0};
    return ::poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

void StandardOutput::check() {
    // Told once: a hang-up stays, and would wake the loop on every turn.
    notifier_->setEnabled(false);
    if (readerGone()) emit readerWentAway();
}

}  // namespace zdroj::platform
