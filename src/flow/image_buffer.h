// A firmware image in memory: the file it came from, its bytes, and where its
// tag block is.
#pragma once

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

} // namespace korvix
