// window_info.exe TITLE: what Windows tells its programs of the top-level window with exactly
// that title, one line: "client WxH at X,Y" (the client area and its top-left corner on the
// screen) and "frame X,Y" (the whole window's corner). Exit 1 when no such window exists.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_info TITLE\n");
        return 2;
    }
    const HWND window = FindWindowW(nullptr, argv[1]);
    if (!window) return 1;
    RECT client{};
    RECT frame{};
    POINT corner{0, 0};
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &corner) ||
        !GetWindowRect(window, &frame))
        return 1;
    std::printf("client %ldx%ld at %ld,%ld frame %ld,%ld\n", client.right - client.left,
                client.bottom - client.top, corner.x, corner.y, frame.left, frame.top);
    return 0;
}
