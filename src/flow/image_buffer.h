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

// Where a Type-C controller image carries its firmware version.
inline constexpr size_t kImageVersionLow = 0x7F3D;
inline constexpr size_t kImageVersionHigh = 0x7F3E;

// The image's firmware version, (major << 8) | minor; 0 for an image too
// short to hold it.
inline uint16_t image_fw_version(const std::vector<uint8_t>& data) {
    if (data.size() <= kImageVersionHigh) return 0;
    return static_cast<uint16_t>((data[kImageVersionHigh] << 8) | data[kImageVersionLow]);
}

// What an erased flash holds.
inline constexpr uint8_t kErasedByte = 0xFF;

// True when the n bytes at data are what an erased flash holds already.
inline bool all_erased(const uint8_t* data, size_t n) {
    return std::all_of(data, data + n, [](uint8_t b) { return b == kErasedByte; });
}

} // namespace korvix
