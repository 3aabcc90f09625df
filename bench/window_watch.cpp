// window_watch PROGRAM [ARGUMENT...]: starts the program and prints the milliseconds from just
// before its start until its first top-level window is mapped on the X display, then ends it.
// It watches from outside, so the program measured does no extra work for it.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_watch: no X display\n");
        return 2;
    }
    // Without a window manager the program's windows are the root's children, and their maps
    // are reported to whoever listens on the root.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        std::perror("window_watch: exec");
        _exit(127);
    }
    int result = 1;
    const auto deadline = start + std::chrono::seconds(20);
    while (result != 0 && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "window_watch: %s ended without a window\n", argv[1]);
            XCloseDisplay(display);
            return 1;
        }
        if (!XPending(display)) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        std::printf("%.1f\n", elapsed.count());
        result = 0;
    }
    if (result != 0) std::fprintf(stderr, "window_watch: no window within 20 s\n");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return result;
}
