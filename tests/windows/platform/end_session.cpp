// end_session.exe: tells the programs' hidden session windows that the user logs off, as
// Windows does (WM_QUERYENDSESSION, then WM_ENDSESSION), and returns once each has answered,
// which a program does only after it has closed what it holds. Exit 1 when no such window came
// up within 30 s, 2 when one did not answer within 10 s.
#include <windows.h>

#include <vector>

namespace {

BOOL CALLBACK collect(HWND window, LPARAM windows) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpW(name, L"zdroj.ClosingSignals") == 0)
        reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

}  // namespace

int main() {
    std::vector<HWND> windows;
    for (int tries = 0; windows.empty() && tries < 300; ++tries) {
        EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
        if (windows.empty()) Sleep(100);
    }
    if (windows.empty()) return 1;
    for (HWND window : windows) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                            &answer);
        if (!SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                                 &answer))
            return 2;
    }
    return 0;
}
