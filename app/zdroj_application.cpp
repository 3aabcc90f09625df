#include "app/zdroj_application.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "panel/accessible_interfaces.h"
#include "panel/main_window.h"
#include "panel/sound_thread_output.h"
#include "panel/window_layout.h"

namespace {

// A signal handler may do next to nothing: it writes a byte into this pipe, and the event loop
// reads it and closes the windows.
int signalPipe[2] = {-1, -1};
constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void noteClosingSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

ZdrojApplication::ZdrojApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Matches the desktop entry, so that desktops find the icon and group the windows.
    setDesktopFileName(QStringLiteral("zdroj"));
    setWindowIcon(zdrojIcon());
    // Before the window exists: Qt asks the factories once per widget and keeps the answer.
    installAccessibleInterfaces();
    // Qt's own texts (the bars' context menu, the boxes' buttons) in Czech whatever the locale.
    if (qtTexts_.load(QStringLiteral("qtbase_cs"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&qtTexts_);

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, &ZdrojApplication::closeOnSignal);
    struct sigaction action {};
    action.sa_handler = noteClosingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kClosingSignals) sigaction(signal, &action, nullptr);
}

ZdrojApplication::~ZdrojApplication() {
    if (!signalNotifier_) return;
    for (int signal : kClosingSignals) std::signal(signal, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

int ZdrojApplication::run(const BridgeFactory& makeBridge) {
    const int status =
        runWithLink([&] { return std::make_unique<zdroj::SupplyLink>(makeBridge()); });
    // The window is gone; a sound thread stuck in a hung sound server must not see the sound
    // system torn down under it.
    if (SoundThreadOutput::anyLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

int ZdrojApplication::runWithLink(const LinkFactory& makeLink) {
    std::optional<TTestForm> testForm;
    bool lost = false;
    try {
        testForm.emplace(makeLink(), std::make_unique<Alarm>());
        connect(&*testForm, &TTestForm::supplyLost, this, [&] {
            lost = true;
            tell(zdroj::lossDiagnostic(testForm->link().loss()));
            reportFailure(QString::fromUtf8(zdroj::SupplyLink::kNotConnected));
            testForm->close();
        });
        testForm->show();
        exec();
    } catch (const std::exception& failure) {
        testForm.reset();
        if (const auto* noSupply = dynamic_cast<const zdroj::SupplyError*>(&failure)) {
            for (const std::string& line : noSupply->diagnostics()) tell(line);
        }
        reportFailure(QString::fromUtf8(failure.what()));
        // A start that failed must not look like a success to whoever started the program.
        return 1;
    }
    // As after a failed start: whoever started the program learns that the supply went.
    return lost ? 1 : 0;
}

void ZdrojApplication::reportFailure(const QString& message) {
    QMessageBox box(QMessageBox::Critical, title_, failureBoxText(message), QMessageBox::Ok,
                    activeWindow());
    box.exec();
}

bool ZdrojApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        reportFailure(QString::fromUtf8(failure.what()));
        return false;
    }
}

void ZdrojApplication::closeOnSignal() {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    // As the user's close: the window closes (and with it the link), open boxes with it.
    closeAllWindows();
}

void ZdrojApplication::tell(const std::string& line) const {
    std::fprintf(stderr, "%s: %s\n", qPrintable(applicationName()), line.c_str());
}

QString failureBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}
