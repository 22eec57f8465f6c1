// A firmware image in memory: the file it came from, its bytes, and where its
// tag block is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

struct ImageBuffer {
    std::string file;
    std::vector<uint8_t> data;
    std::optional<size_t> tag; // offset of the tag block in data

    size_t size() const { return data.size(); }
    bool empty() const { return data.empty(); }
};

// What an erased flash holds.
inline constexpr uint8_t kErasedByte = 0xFF;

// True when the n bytes at data are what an erased flash holds already.
inline bool all_erased(const uint8_t* data, size_t n) {
    return std::all_of(data, data + n, [](uint8_t b) { return b == kErasedByte; });
}

} // namespace korvix
