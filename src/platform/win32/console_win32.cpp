#include "platform/console.h"
#include "platform/win32/wide.h"

#include <windows.h>

namespace korvix::platform {
namespace {

HANDLE g_out = INVALID_HANDLE_VALUE;
bool g_console = false; // a real console: attributes and cursor work
COORD g_saved{0, 0};

WORD attribute(ConsoleColor c) {
    switch (c) {
    case ConsoleColor::Red:
        return 12;
    case ConsoleColor::Green:
        return 10;
    case ConsoleColor::Cyan:
        return 11;
    default:
        return 0;
    }
}

} // namespace

void console_attach() {
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    // Under a pipe or a file GetConsoleMode fails: write plain UTF-8 there.
    g_console = g_out != INVALID_HANDLE_VALUE && g_out != nullptr && GetConsoleMode(g_out, &mode);
}

bool console_is_interactive() {
    return g_console;
}

int console_write(const std::string& text, ConsoleColor color, bool rewrite) {
    if (g_out == INVALID_HANDLE_VALUE || g_out == nullptr) console_attach();
    if (g_out == INVALID_HANDLE_VALUE || g_out == nullptr) return 0;
    if (!g_console) {
        DWORD written = 0;
        WriteFile(g_out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return static_cast<int>(written);
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(g_out, &info);
    bool colored = color != ConsoleColor::Default;
    if (colored) SetConsoleTextAttribute(g_out, attribute(color));
    if (rewrite) SetConsoleCursorPosition(g_out, g_saved);
    std::wstring w = widen(text);
    DWORD written = 0;
    WriteConsoleW(g_out, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO after{};
    GetConsoleScreenBufferInfo(g_out, &after);
    if (!rewrite) {
        g_saved = after.dwCursorPosition;
    } else if (after.dwSize.X > after.dwCursorPosition.X) {
        DWORD blank = static_cast<DWORD>(after.dwSize.X - after.dwCursorPosition.X), done = 0;
        FillConsoleOutputCharacterW(g_out, L' ', blank, after.dwCursorPosition, &done);
    }
    if (colored) SetConsoleTextAttribute(g_out, info.wAttributes);
    return static_cast<int>(written);
}

std::string to_ansi_code_page(const std::string& utf8) {
    std::wstring w = widen(utf8);
    if (w.empty()) return {};
    int n =
        WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

int exit_status_bits() {
    return 32;
}

} // namespace korvix::platform
