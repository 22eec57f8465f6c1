// User prompts: Win32 message boxes on Windows, console lines elsewhere.
#pragma once

#include <string>

namespace korvix::platform {

enum class BoxIcon { None, Error, Information };

void message_box(const std::string& text, const std::string& caption, BoxIcon icon);

} // namespace korvix::platform
