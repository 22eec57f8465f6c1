/*
 * Cuts a command line into words and turns words into numbers, keeping no state between calls.
 * QuotedParts marks the quoted bytes and HideQuoted masks them, so that NextWord and searches for
 * options pass over them; Unquote strips the quotes once a word has been cut. Numbers all go
 * through read_digits: the lenient forms call it directly and saturate, while the strict ones
 * first let whole_number check every character and refuse what does not fit.
 */
#include "cli/hubstr.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace korvix {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Larger than both bases in use, 10 and 16, so the one test against base rejects non-digits as
    // well as digits too high for it, such as 'A' in decimal.
    return 99;
}

// Reads digits of base from pos; stops at the first other character.
uint64_t read_digits(const std::string& s, size_t pos, int base, uint64_t limit) {
    uint64_t value = 0;
    for (; pos < s.size(); ++pos) {
        int d = digit_value(s[pos]);
        if (d >= base) break;
        // value is at most limit + 1 here and the limits in use fit in 32 bits, so the product
        // cannot wrap. With limit 255, "3000" goes 3, 30, 300 cut to 256, then 2560 cut to 256
        // again.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (value > limit) value = limit + 1; // keeps saturating without wrapping
    }
    return value;
}

// Digits of base from pos to the end of s, at most max; nothing when there are
// none or another character follows them.
std::optional<uint32_t> whole_number(const std::string& s, size_t pos, int base, uint32_t max) {
    if (pos >= s.size()) return std::nullopt;
    // Checked up front because read_digits stops quietly: "12x" would otherwise pass as 12.
    for (size_t i = pos; i < s.size(); ++i)
        if (digit_value(s[i]) >= base) return std::nullopt;
    uint64_t value = read_digits(s, pos, base, max);
    if (value > max) return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

std::string CHubStr::MakeUpper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool CHubStr::NextWord(const std::string& s, size_t& pos, size_t& start, size_t& length) {
    while (pos < s.size() && is_blank(s[pos]))
        ++pos;
    if (pos >= s.size()) return false;
    start = pos;
    while (pos < s.size() && !is_blank(s[pos]))
        ++pos;
    length = pos - start;
    return true;
}

std::vector<bool> CHubStr::QuotedParts(const std::string& s) {
    std::vector<bool> quoted(s.size(), false);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '"' || (i > 0 && !is_blank(s[i - 1]))) continue;
        size_t close = s.find('"', i + 1);
        size_t end = close == std::string::npos ? s.size() : close + 1;
        std::fill(quoted.begin() + static_cast<std::ptrdiff_t>(i),
                  quoted.begin() + static_cast<std::ptrdiff_t>(end), true);
        // The loop's ++i then resumes just after the closing quote. In -c "a b" the quotes stand
        // at 3 and 7, so 3 to 7 are marked and i becomes 7.
        i = end - 1;
    }
    return quoted;
}

std::string CHubStr::HideQuoted(const std::string& s, const std::vector<bool>& quoted) {
    std::string out = s;
    for (size_t i = 0; i < out.size() && i < quoted.size(); ++i)
        if (quoted[i]) out[i] = '\x01';
    return out;
}

std::string CHubStr::Unquote(const std::string& word) {
    if (word.empty() || word[0] != '"') return word;
    std::string out = word.substr(1);
    // The opening quote is already gone, so this finds the closing one; text behind it stays, and
    // "a b"c becomes a bc.
    size_t close = out.find('"');
    if (close != std::string::npos) out.erase(close, 1);
    return out;
}

int32_t CHubStr::DecToInt(const std::string& s) {
    size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    constexpr uint64_t max = std::numeric_limits<int32_t>::max();
    uint64_t value = read_digits(s, pos, 10, max + 1);
    // Compared before the cast, since 2147483648 does not fit in int32_t. With a minus sign it is
    // exactly the minimum, so that value comes out right and lower ones saturate to it.
    if (negative) return value > max ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(value);
    return value > max ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

uint32_t CHubStr::AddrToInt(const std::string& s) {
    constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
    bool hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    uint64_t value = hex ? read_digits(s, 2, 16, max) : read_digits(s, 0, 10, max);
    return value > max ? static_cast<uint32_t>(max) : static_cast<uint32_t>(value);
}

std::optional<uint32_t> CHubStr::WordToDec(const std::string& word, uint32_t max) {
    return whole_number(word, 0, 10, max);
}

std::optional<uint32_t> CHubStr::WordToAddr(const std::string& word, uint32_t max) {
    // A bare "0x" leaves no digits from position 2 and gives nothing, where AddrToInt gives 0.
    // "0xD4" gives 212, but "D4" is tried as decimal and refused.
    bool hex = word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    return hex ? whole_number(word, 2, 16, max) : whole_number(word, 0, 10, max);
}

} // namespace korvix
