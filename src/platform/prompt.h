// User prompts: Win32 message boxes on Windows, console lines elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvix::platform {

enum class BoxIcon { None, Error, Information };

void message_box(const std::string& text, const std::string& caption, BoxIcon icon);

// The flash size question ("Please input flash size", in KiB), proposing
// proposedKiB. The answer on OK; none on Cancel. Windows shows dialog
// resource 377 of the program; elsewhere it asks on the console, and the end
// of the input answers Cancel.
std::optional<uint32_t> ask_flash_size(uint32_t proposedKiB);

} // namespace korvix::platform
