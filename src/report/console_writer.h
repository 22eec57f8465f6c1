// The console writer: every console line of the command line and of the flows
// goes through here. Plain lines are mirrored into the console log
// "HVKTypeC.log"; rewritten progress lines never reach the log.
//
// When standard output is not an interactive console (a pipe or a file, as
// factory scripts use), text is written plain and progress lines that would
// rewrite the current line are dropped, so the output is not flooded.
#pragma once

#include "platform/console.h"

#include <string>

namespace korvix {

using platform::ConsoleColor;

// Where console text goes: the platform console unless a test puts another in place.
class ConsoleOutput {
  public:
    virtual ~ConsoleOutput() = default;
    virtual bool Interactive() = 0;
    virtual int Write(const std::string& text, ConsoleColor color, bool overwrite) = 0;
};
// nullptr restores the platform console.
void set_console_output(ConsoleOutput* out);

// Writes text in a colour; with overwrite set the text replaces the current
// progress line. On the console a plain line after a progress line that did
// not end its line goes on the next line. A plain line after a progress line that did not end its line
// goes on the next line. Returns the number of characters written to the console
// (0 for a progress line dropped on a non-interactive output).
int console_print(const std::string& text, bool overwrite = false,
                  ConsoleColor color = ConsoleColor::Default);

// Writes lines that a program reads (each ending in a line feed) to the
// console's output in one write, plain and never into the console log. A line
// the console writer left open (a progress line, a text without a line end)
// is ended first, so every such line stands alone.
void console_write_lines(const std::string& lines);
// The last text written left its line open (no line end after it).
bool console_line_open();

// The console log, opened "w+" (old content truncated). False when the file
// cannot be created; console output goes on without it.
bool console_log_open(const std::string& path);
void console_log_close();
bool console_log_is_open();

} // namespace korvix
