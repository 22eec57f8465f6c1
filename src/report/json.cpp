#include "report/json.h"

#include <cstdio>

namespace korvix {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

void append_u(std::string& out, uint32_t unit) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit));
    out += text;
}

// The code point of the UTF-8 sequence at text[i] and its length; length 0
// when the bytes there are no valid sequence (overlong, a surrogate, past
// U+10FFFF, cut short).
uint32_t decode(std::string_view text, size_t i, size_t* length) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t n = 0;
    uint32_t cp = 0, min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, cp = lead & 0x1Fu, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, cp = lead & 0x0Fu, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, cp = lead & 0x07u, min = 0x10000;
    }
    *length = 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *length = n;
    return cp;
}

} // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    append_u(out, c);
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        size_t length = 0;
        const uint32_t cp = decode(text, i, &length);
        if (length == 0) {
            // One replacement per stray byte; the next byte starts afresh.
            append_u(out, kReplacement);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            append_u(out, 0xD800 + ((cp - 0x10000) >> 10));
            append_u(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            append_u(out, cp);
        }
        i += length;
    }
    return out + "\"";
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    if (m_text.size() > 1) m_text += ',';
    m_text += json_string(key);
    m_text += ':';
    m_text += json;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    return Raw(key, json_string(value));
}

JsonObject& JsonObject::Add(std::string_view key, int64_t value) {
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Add(std::string_view key, uint64_t value) {
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    return Raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::AddOrNull(std::string_view key, std::string_view value) {
    return value.empty() ? AddNull(key) : Add(key, value);
}

JsonObject& JsonObject::AddOrNull(std::string_view key, std::optional<uint64_t> value) {
    return value ? Add(key, *value) : AddNull(key);
}

JsonObject& JsonObject::AddNull(std::string_view key) {
    return Raw(key, "null");
}

} // namespace korvix
