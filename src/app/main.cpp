#include "app/entry.h"
#include "platform/console.h"
#include "platform/version.h"

namespace korvix {

int run_program(const std::string& command_line) {
    platform::console_attach();
    platform::console_write("Korvix " + platform::program_file_version() + " [" + command_line + "]\r\n",
                            platform::ConsoleColor::Default, false);
    return 0;
}

} // namespace korvix
