#include "platform/closing_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace zdroj::platform {

namespace {

// A signal handler may do next to nothing: before the start is over it ends the process, after
// it writes a byte into this pipe for the event loop.
int signalPipe[2] = {-1, -1};
std::atomic<bool> toldOnLoop{false};
std::atomic<bool> signalled{false};
constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void noteClosingSignal(int signal) {
    if (!toldOnLoop.load()) {
        // Ends the process by the signal itself, so whoever started it sees why.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    signalled = true;
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

struct ClosingSignals::Listener {
    QSocketNotifier* notifier = nullptr;  // once started; a child of the ClosingSignals
};

ClosingSignals::ClosingSignals(QObject* parent)
    : QObject(parent), listener_(std::make_unique<Listener>()) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    toldOnLoop = false;
    signalled = false;
    struct sigaction action {};
    action.sa_handler = noteClosingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kClosingSignals) sigaction(signal, &action, nullptr);
}

ClosingSignals::~ClosingSignals() {
    if (signalPipe[0] < 0) return;
    for (int signal : kClosingSignals) std::signal(signal, SIG_DFL);
    toldOnLoop = false;
    delete listener_->notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void ClosingSignals::started() {
    if (signalPipe[0] < 0 || listener_->notifier) return;
    listener_->notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(listener_->notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit closeRequested();
    });
    toldOnLoop = true;
}

void ClosingSignals::request() {
    signalled = true;
    emit closeRequested();
}

bool ClosingSignals::requested() const { return signalled.load(); }

}  // namespace zdroj::platform
