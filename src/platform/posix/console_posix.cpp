#include "platform/console.h"

#include <unistd.h>

#include <cstdio>

namespace korvix::platform {
namespace {

bool g_interactive = isatty(STDOUT_FILENO) == 1;

const char* ansi(ConsoleColor c) {
    switch (c) {
    case ConsoleColor::Red:
        return "\x1b[91m";
    case ConsoleColor::Green:
        return "\x1b[92m";
    case ConsoleColor::Cyan:
        return "\x1b[96m";
    default:
        return "";
    }
}

} // namespace

bool console_is_interactive() {
    return g_interactive;
}

void console_attach() {
    g_interactive = isatty(STDOUT_FILENO) == 1;
}

int console_write(const std::string& text, ConsoleColor color, bool rewrite) {
    std::string out;
    if (rewrite && g_interactive) out += "\r\x1b[K";
    bool colored = g_interactive && color != ConsoleColor::Default;
    if (colored) out += ansi(color);
    out += text;
    if (colored) out += "\x1b[0m";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return static_cast<int>(text.size());
}

std::string to_ansi_code_page(const std::string& utf8) {
    return utf8;
}

int exit_status_bits() {
    return 8;
}

} // namespace korvix::platform
