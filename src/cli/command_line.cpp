#include "cli/command_line.h"

#include "report/logger.h"
#include "report/messages.h"
#include "report/console_writer.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvix {

std::string version_text_from(const std::string& file_version) {
    if (file_version.empty()) return {};
    std::string text(1, file_version[0]);
    text += '.';
    if (file_version.size() > 2) text += file_version.substr(2, 2);
    return text;
}

int run_command_line_mode(const std::string& line, CliDevice& device, bool silenced,
                          const std::vector<std::string>& notices, const CliSystem& system) {
    platform::console_attach();
    // Ctrl+C stops an operation at its next safe point, recorded as a cancel.
    platform::catch_interrupt();
    const std::string log_path = system.program_dir + "HVKTypeC.log";
    if (!console_log_open(log_path)) {
        // A program folder without write access must not cost the operation.
        int error = errno;
        debug_trace("Create console log %s fail, error=%d (%s), console output only\n", log_path.c_str(),
                    error, std::strerror(error));
    }
    console_print("\r\nHalvora Korvix tool, [version " + version_text_from(platform::program_file_version()) +
                  "]\r\n");
    for (const std::string& notice : notices)
        console_print(notice + "\r\n", false, ConsoleColor::Red);

    CParseArg parser(system, silenced);
    if (parser.Parse_Arg(line) == 1) {
        debug_trace("Parse_Arg return TRUE\n");
        parser.Excute_Arg(device);
    } else {
        print_usage();
    }
    console_log_close();
    return static_cast<int>(g_dwErrorCode.load());
}

void report_exit_code_to_stderr() {
    if (platform::exit_status_bits() >= 32) return;
    const uint32_t code = g_dwErrorCode.load();
    if (code == 0) return;
    std::fprintf(stderr, "Korvix: error %u: %s\n", static_cast<unsigned>(code), message_line(code).c_str());
    std::fflush(stderr);
}

} // namespace korvix
