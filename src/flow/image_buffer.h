// A firmware image in memory: the file it came from, its bytes, and where its
// tag block is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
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

// The buffer of a whole-flash read, grown as the read goes: a flash size the
// machine cannot hold fails where memory runs out, not before the first unit.
class GrowingBuffer {
  public:
    // data is emptied; total: the bytes the read will ask for at most.
    GrowingBuffer(std::vector<uint8_t>& data, size_t total) : m_data(data), m_total(total) { m_data.clear(); }
    // The n bytes at offset, erased (0xFF) until read into; null when memory
    // ran out (OutOfMemory then tells).
    uint8_t* At(size_t offset, size_t n) {
        const size_t end = offset + n;
        if (end > m_data.size()) {
            try {
                // Doubling, never past the whole read: each byte moves a bounded number of times.
                if (end > m_data.capacity())
                    m_data.reserve(std::max(end, std::min(m_total, std::max(m_data.capacity() * 2, kFirst))));
                m_data.resize(end, kErasedByte);
            } catch (const std::bad_alloc&) {
                m_outOfMemory = true;
                return nullptr;
            } catch (const std::length_error&) {
                m_outOfMemory = true;
                return nullptr;
            }
        }
        return m_data.data() + offset;
    }
    bool OutOfMemory() const { return m_outOfMemory; }

  private:
    static constexpr size_t kFirst = 0x10000;
    std::vector<uint8_t>& m_data;
    size_t m_total;
    bool m_outOfMemory = false;
};

} // namespace korvix
