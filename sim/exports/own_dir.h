#pragma once

#include <string>

namespace korvix::sim {
// Folder of the library (or program) holding this code, with its separator.
std::string own_dir();
} // namespace korvix::sim
