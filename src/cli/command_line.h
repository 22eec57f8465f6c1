// Command-line mode: one operation between the banner and the closing of the
// console log.
#pragma once

#include "cli/cli_plan.h"
#include "cli/parsearg.h"

#include <string>
#include <vector>

namespace korvix {

// Console log beside the program, banner, Parse_Arg, then Excute_Arg or the
// usage. Runs with console output only when the console log cannot be
// created. Returns g_dwErrorCode as the command left it.
// silenced: "Customize Silence" of the IC settings is 1. notices: settings
// files read only in part, each said in red after the banner.
int run_command_line_mode(const std::string& line, CliDevice& device, bool silenced = false,
                          const std::vector<std::string>& notices = {},
                          const CliSystem& system = current_cli_system());

// The version text from a FileVersion: first character, a point, the third
// and fourth character ("1.79" from "1.79.0.0"); empty when there is none.
std::string version_text_from(const std::string& file_version);

// Where the parent sees only 8 bits of the exit code, writes a nonzero
// g_dwErrorCode with its text to standard error as one line, so that scripts
// can read the whole identifier. Does nothing where the full code arrives.
void report_exit_code_to_stderr();

} // namespace korvix
