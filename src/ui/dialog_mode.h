#pragma once

#include <string>

namespace korvix {

// Runs the update dialog until it is closed.
void run_dialog_mode(const std::string& version_text);

} // namespace korvix
