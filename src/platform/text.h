// Portable UTF-8 / UTF-16 conversion for the file formats that are UTF-16 on
// every target (the log file).
#pragma once

#include <string>

namespace korvix::platform {

// Invalid sequences become U+FFFD: a log line must never be dropped for one bad byte.
std::u16string utf8_to_utf16(const std::string& utf8);

} // namespace korvix::platform
