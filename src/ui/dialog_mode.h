#pragma once

#include <string>

namespace korvix {

class DialogHost;

// Runs the Type-C update dialog until it is closed.
void run_dialog_mode(const std::string& version_text, DialogHost& host);

} // namespace korvix
