// window_watch PROGRAM [ARGUMENT...]: starts the program and prints two figures in milliseconds
// from just before its start: until its first top-level window is mapped on the X display, and
// until something is first drawn into that window (its first paint), then ends it. It watches
// from outside, so the program measured does no extra work for it.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool overlaps(const XRectangle& area, const XWindowAttributes& window) {
    return area.x < window.x + window.width && window.x < area.x + area.width &&
           area.y < window.y + window.height && window.y < area.y + area.height;
}

}  // namespace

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
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "window_watch: the X server has no DAMAGE extension\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    // Without a window manager the program's windows are the root's children: their maps are
    // reported to whoever listens on the root, and drawing into them damages the root too.
    XSelectInput(display, root, SubstructureNotifyMask);
    XDamageCreate(display, root, XDamageReportRawRectangles);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        std::perror("window_watch: exec");
        _exit(127);
    }
    std::optional<double> mapped;
    std::optional<double> painted;
    XWindowAttributes window{};
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    while (!painted && Clock::now() < deadline) {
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
        if (!mapped && event.type == MapNotify && !event.xmap.override_redirect) {
            mapped = millisecondsSince(start);
            XGetWindowAttributes(display, event.xmap.window, &window);
        } else if (mapped && event.type == damageEvent + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (overlaps(damage.area, window)) painted = millisecondsSince(start);
        }
    }
    if (painted)
        std::printf("%.1f %.1f\n", *mapped, *painted);
    else
        std::fprintf(stderr, "window_watch: no window painted within 20 s\n");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return painted ? 0 : 1;
}
