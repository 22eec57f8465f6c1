#include "report/console_writer.h"
#include "cli/parsearg.h"
#include "ui/dialog_mode.h"

namespace korvix {

// Without a window system the tool has only its command line.
void run_dialog_mode(const std::string&, DialogHost&) {
    print_usage();
    console_print("The update dialog is a Windows feature; on this system use the options above.\n");
}

} // namespace korvix
