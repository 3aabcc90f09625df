// clipboard_text.exe: the clipboard's text as Windows gives it to any program, in UTF-8 on
// standard output, with Windows' line ends. Exit 1 when the clipboard holds no text. A message
// box copies its caption, text, buttons and details there on Ctrl+C.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    // The owner of the clipboard may be rendering it late: a few tries.
    for (int attempt = 0; attempt < 20 && !OpenClipboard(nullptr); ++attempt) Sleep(50);
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    int status = 1;
    if (text) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? size : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
        std::fputs(utf8.c_str(), stdout);
        GlobalUnlock(data);
        status = 0;
    }
    CloseClipboard();
    return status;
}
