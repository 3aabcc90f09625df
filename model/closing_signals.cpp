#include "model/closing_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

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
        // The signal is blocked while its own handler runs, so the raised one is delivered with
        // the default action once this returns.
        std::raise(signal);
        return;
    }
    signalled = true;
    const int savedErrno = errno;
    const char byte = 1;
    // On a full pipe the non-blocking write fails instead of hanging; the bytes already there
    // still wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

ClosingSignals::ClosingSignals(QObject* parent) : QObject(parent) {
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
    // The handler goes before the pipe, so no late signal writes to a closed descriptor.
    for (int signal : kClosingSignals) std::signal(signal, SIG_DFL);
    toldOnLoop = false;
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void ClosingSignals::started() {
    if (signalPipe[0] < 0 || notifier_) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ClosingSignals::readPipe);
    toldOnLoop = true;
}

void ClosingSignals::readPipe() {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit closeRequested();
}

void ClosingSignals::request() {
    signalled = true;
    emit closeRequested();
}

bool ClosingSignals::requested() const { return signalled.load(); }
