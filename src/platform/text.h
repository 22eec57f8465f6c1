// Portable UTF-8 / UTF-16 conversion for the file formats that are UTF-16 on
// every target (the log file, settings files saved as "Unicode").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvix::platform {

// Invalid sequences become U+FFFD: a log line must never be dropped for one bad byte.
std::u16string utf8_to_utf16(const std::string& utf8);

// UTF-16 code units stored as bytes, low byte first or (bigEndian) high byte
// first, without a byte-order mark, to UTF-8. A lone surrogate and an odd
// last byte become U+FFFD, as above.
std::string utf16_bytes_to_utf8(std::string_view bytes, bool bigEndian);
// UTF-8 to UTF-16 code units stored as bytes in that order.
std::string utf8_to_utf16_bytes(const std::string& utf8, bool bigEndian);

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(const std::string& bytes);

// The system's ANSI code page and UTF-8, both ways (elsewhere than Windows the
// code page is taken as Latin-1). none when a character has no form in the
// code page, so that a caller never writes a silently changed text.
std::optional<std::string> ansi_to_utf8(const std::string& ansi);
std::optional<std::string> utf8_to_ansi(const std::string& utf8);

} // namespace korvix::platform
