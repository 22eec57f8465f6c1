#pragma once

#include <string>

namespace korvix {

// Runs the whole program for one command line (the part after the program
// name, empty for dialog mode) and returns the exit code.
int run_program(const std::string& command_line);

} // namespace korvix
