// UTF-8 <-> UTF-16 at the Win32 boundary. Invalid input converts to nothing
// (ok = false) rather than to replacement characters, so a name that cannot be
// represented is refused instead of opening some other file.
#pragma once

#include <string>

namespace korvix::platform {

std::wstring widen(const std::string& utf8, bool* ok = nullptr);
std::string narrow(const std::wstring& wide);

} // namespace korvix::platform
