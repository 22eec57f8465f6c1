#include "app/entry.h"
#include "platform/win32/wide.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
    // The C runtime hands over the part after the program name, as the tool expects.
    return korvix::run_program(korvix::platform::narrow(command_line ? command_line : L""));
}
