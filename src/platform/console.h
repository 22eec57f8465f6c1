// Console output primitives. The console writer of the command line builds on
// these; it owns the colours, the saved position and the console log.
#pragma once

#include <string>

namespace korvix::platform {

enum class ConsoleColor { Default = 0, Red = 1, Green = 2, Cyan = 3 };

// True when standard output is an interactive console (colours and
// rewriting the current line are possible).
bool console_is_interactive();

// Writes text in a colour. With rewrite set, the text replaces the line that
// the last plain write left the cursor on, and the rest of that line is blanked.
// Returns the number of characters written.
int console_write(const std::string& text, ConsoleColor color, bool rewrite);

// Re-reads the console state; called once per process when the console is attached.
void console_attach();

// Text in the system's ANSI code page (Windows) or unchanged (elsewhere).
std::string to_ansi_code_page(const std::string& utf8);

// Bits of a process exit code that the parent sees: 8 on POSIX systems, 32 on Windows.
int exit_status_bits();

} // namespace korvix::platform
