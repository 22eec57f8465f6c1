// A small JSON object writer for the machine-read outputs: one object on one
// line, written in ASCII alone (anything else as \u escapes), so that no code
// page, console or file system between the tool and its reader can change it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvix {

// text as a JSON string, quotes included. UTF-8 goes out as \u escapes; a
// byte that does not belong to valid UTF-8 (a path of another code page)
// becomes U+FFFD, so the result is valid JSON whatever text holds.
std::string json_string(std::string_view text);

class JsonObject {
  public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, int64_t value);
    JsonObject& Add(std::string_view key, uint64_t value);
    JsonObject& Add(std::string_view key, uint32_t value) { return Add(key, uint64_t{value}); }
    JsonObject& Add(std::string_view key, int value) { return Add(key, int64_t{value}); }
    JsonObject& Add(std::string_view key, bool value);
    // null when empty or none: the field is there, its value unknown or not applicable.
    JsonObject& AddOrNull(std::string_view key, std::string_view value);
    JsonObject& AddOrNull(std::string_view key, std::optional<uint64_t> value);
    JsonObject& AddNull(std::string_view key);

    // The object on one line, without a line end.
    std::string Text() const { return m_text + "}"; }

  private:
    JsonObject& Raw(std::string_view key, std::string_view json);
    std::string m_text = "{";
};

} // namespace korvix
