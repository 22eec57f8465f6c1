#include "platform/prompt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvix::platform {

// No window system here: the text goes to standard error so it is never lost
// and never mixed into the output that scripts parse.
void system_message_box(const std::string& text, const std::string& caption, BoxIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

namespace {

// A whole line of digits that fits 32 bits, as the dialog's numeric field takes it.
std::optional<uint32_t> parse_unsigned(const std::string& line) {
    size_t b = line.find_first_not_of(" \t\r");
    size_t e = line.find_last_not_of(" \t\r");
    if (b == std::string::npos) return std::nullopt;
    std::string digits = line.substr(b, e - b + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(v);
}

} // namespace

std::optional<uint32_t> ask_flash_size(uint32_t proposedKiB) {
    for (;;) {
        std::fprintf(stderr, "Please input flash size\nFlash Size [%u] K Byte: ", proposedKiB);
        std::fflush(stderr);
        std::string line;
        int c;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        if (c == EOF && line.empty()) {
            std::fprintf(stderr, "\n");
            return std::nullopt;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) return proposedKiB;
        if (auto v = parse_unsigned(line)) return v;
        std::fprintf(stderr, "Please enter an unsigned integer.\n");
        if (c == EOF) return std::nullopt;
    }
}

} // namespace korvix::platform

namespace korvix::platform {

uint32_t double_click_ms() {
    return 500;
}

std::optional<std::string> choose_file(FileChoice, void*) {
    return std::nullopt;
}

} // namespace korvix::platform
