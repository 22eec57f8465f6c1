// Debug trace channel: OutputDebugString on Windows; on other systems standard
// error, and only when KORVIX_TRACE is set.
#pragma once

#include <string>

namespace korvix::platform {

void debug_output(const std::string& text);

} // namespace korvix::platform
