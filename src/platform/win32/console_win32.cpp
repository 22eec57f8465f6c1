#include "platform/console.h"
#include "platform/trace.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <string>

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

// A handle value the process really holds: a GUI program can be handed the
// values of handles that were never inherited.
bool usable(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    SetLastError(NO_ERROR);
    return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

} // namespace

void console_attach() {
    static bool attached = false;
    if (!attached) {
        attached = true;
        // A GUI-subsystem program started from a console gets none of its own.
        // Fails where there is no parent console (and under Wine, which hands
        // over the Unix standard output anyway): only traced.
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            debug_output("[Korvix] - AttachConsole fail, error=" + std::to_string(GetLastError()) + "\n");
    }
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Redirected output keeps its handle; without one, write to the attached console itself.
    if (!usable(g_out))
        g_out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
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
