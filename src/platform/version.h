#pragma once

#include <string>

namespace korvix::platform {

// FileVersion of the running program ("1.79.0.0"); empty when it cannot be read.
std::string program_file_version();

} // namespace korvix::platform
