// Windows' closing signals: the console's control events (Ctrl+C, Ctrl+Break, the console
// closing, logoff, shutdown) and, for a process that has loaded user32 (every Qt program), which
// the system then no longer tells of logoff and shutdown through the console, the session's end
// as a hidden window hears it. Both arrive on threads of the system's; they are handed to the
// event loop through a queued call.
//
// After a closing, a logoff or a shutdown the system ends the process as soon as the handler
// returns, so the handler waits (within the few seconds the system grants) until the program
// has closed what it holds: the ClosingSignals are destroyed only after the bridge was closed.
#include <windows.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/closing_signals.h"

namespace zdroj::platform {

namespace {

// Within the five seconds Windows waits for a console that is being closed.
constexpr DWORD kCloseWaitMs = 4000;

std::atomic<bool> toldOnLoop{false};
std::atomic<bool> signalled{false};
std::mutex instanceMutex;  // guards `instance` against the destructor while a handler posts
ClosingSignals* instance = nullptr;
HANDLE closedEvent = nullptr;  // set once the program is done with what it holds

// False while the program is still starting: the system's own handling then ends the process,
// as if no handler were installed.
bool tellLoop() {
    if (!toldOnLoop.load()) return false;
    signalled = true;
    const std::lock_guard lock(instanceMutex);
    if (ClosingSignals* owner = instance)
        QMetaObject::invokeMethod(
            owner, [owner] { emit owner->closeRequested(); }, Qt::QueuedConnection);
    return true;
}

void waitUntilClosed() {
    if (closedEvent) WaitForSingleObject(closedEvent, kCloseWaitMs);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return tellLoop() ? TRUE : FALSE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!tellLoop()) return FALSE;
            waitUntilClosed();
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // The session really ends: close as on a signal, before the system ends the process.
            if (wParam && tellLoop()) waitUntilClosed();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

// The hidden top-level window on a thread of its own, so that waiting for the close in it never
// holds up the event loop that does the closing.
struct ClosingSignals::Listener {
    std::thread thread;
    HWND window = nullptr;

    Listener() {
        std::promise<HWND> made;
        std::future<HWND> madeWindow = made.get_future();
        thread = std::thread([made = std::move(made)]() mutable {
            const HINSTANCE module = GetModuleHandleW(nullptr);
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = onSessionMessage;
            windowClass.hInstance = module;
            windowClass.lpszClassName = L"zdroj.ClosingSignals";
            RegisterClassW(&windowClass);
            // Top-level and never shown: only such windows hear of the session's end.
            HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0,
                                          0, nullptr, nullptr, module, nullptr);
            made.set_value(window);
            if (!window) return;
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        });
        window = madeWindow.get();
    }

    ~Listener() {
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
        thread.join();
    }
};

ClosingSignals::ClosingSignals(QObject* parent) : QObject(parent) {
    toldOnLoop = false;
    signalled = false;
    // One event for the process: a handler may still wait on it after the destructor.
    if (!closedEvent) closedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (closedEvent) ResetEvent(closedEvent);
    {
        const std::lock_guard lock(instanceMutex);
        instance = this;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    listener_ = std::make_unique<Listener>();
}

ClosingSignals::~ClosingSignals() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    toldOnLoop = false;
    {
        const std::lock_guard lock(instanceMutex);
        instance = nullptr;
    }
    // The program has closed what it held: a handler waiting for that may let the system go on.
    if (closedEvent) SetEvent(closedEvent);
    listener_.reset();
}

void ClosingSignals::started() { toldOnLoop = true; }

void ClosingSignals::request() {
    signalled = true;
    emit closeRequested();
}

bool ClosingSignals::requested() const { return signalled.load(); }

}  // namespace zdroj::platform
