// The firmware image file: loading it into an image buffer, its tag block,
// its byte-sum checksum and the firmware version bytes of the Type-C
// controller image.
#pragma once

#include "flow/image_buffer.h"
#include "settings/ictypeini.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvix {

inline constexpr size_t kTagBlockSize = 256;

// Loads the file named by path into image (image.file := path). 0 for an empty
// path, a missing, empty or not plain file (directory, FIFO, device), a failed
// allocation or a short read; a missing file leaves the buffer untouched.
int load_image(ImageBuffer& image, const std::string& path);
// Takes bytes as the content of the file named file, as load_image does after
// reading it: image.file := file, the tag forgotten. 0 for no bytes.
int load_image_bytes(ImageBuffer& image, const std::string& file, std::vector<uint8_t> bytes);

// The two bytes a tag starts with when the chip may start from its image; the
// search also takes them reversed.
inline bool tag_mark_at(const uint8_t* p) {
    return p[0] == 0x55 && p[1] == 0xAA;
}
inline bool reversed_tag_mark_at(const uint8_t* p) {
    return p[0] == 0xAA && p[1] == 0x55;
}

// Start of the last 256-byte block, counted back from the end of the image,
// that begins 0x55 0xAA or 0xAA 0x55, moved back by preOffset bytes. None when
// no block matches or the move would start before the image.
std::optional<size_t> FindImageTag(const uint8_t* data, size_t size, uint32_t preOffset);
// "PreOffset" of the IC settings when at least one IC setting file is present, else 0.
uint32_t image_tag_pre_offset(const CIcTypeIni* ini);
// FindImageTag on the buffer with the pre-offset of the IC settings.
std::optional<size_t> find_image_tag(const ImageBuffer& image, const CIcTypeIni* ini);

// Sum of all bytes, 32-bit with wrap-around; 0 for an empty buffer.
uint32_t image_checksum(const ImageBuffer& image);
// The image's firmware version as "major.minor"; empty for an image too short to hold it.
std::string image_version_text(const ImageBuffer& image);

// A tag taken out of an image. The area starts as 0xFF followed by zeros so
// that an untaken tag never reads as 0x55 0xAA.
struct SavedTag {
    std::array<uint8_t, kTagBlockSize> area{};
    size_t offset = 0;     // tag offset in the image
    bool twoBytes = false; // only the two tag bytes (CC and the hub flow)
    bool taken = false;

    SavedTag() { Reset(); }
    void Reset();
    // Where the tag's first byte sits in the area.
    size_t AreaPos() const { return twoBytes ? 0 : offset % kTagBlockSize; }
    // True when the saved bytes hold the form 0x55 0xAA that the flows write last.
    bool Present() const;
};

// Copies the tag out of the image and blanks it with 0xFF: two bytes, or the
// whole 256-byte block that contains offset.
void SaveTag(std::span<uint8_t> image, size_t offset, bool twoBytes, SavedTag& saved);
// Puts a taken tag back; a second call changes nothing.
void RestoreTag(std::span<uint8_t> image, const SavedTag& saved);

// Puts a taken tag back when the scope ends, on every way out of a write.
class [[nodiscard]] ScopedTagRestore {
  public:
    ScopedTagRestore(std::span<uint8_t> image, const SavedTag& saved) : m_image(image), m_saved(saved) {}
    ScopedTagRestore(const ScopedTagRestore&) = delete;
    ScopedTagRestore& operator=(const ScopedTagRestore&) = delete;
    ~ScopedTagRestore() { RestoreTag(m_image, m_saved); }

  private:
    std::span<uint8_t> m_image;
    const SavedTag& m_saved;
};

// The order in which a 256-byte tag block goes to the flash, as (offset in
// the block, length) pieces: everything else first, the unit of `unit` bytes
// that begins with the signature at sigPos last. A write that stops anywhere
// then leaves no signature in front of an incomplete block.
struct TagPiece {
    size_t begin;
    size_t length;
};
std::vector<TagPiece> tag_block_write_order(size_t sigPos, size_t unit);

// Writes data to path, creating or truncating it. True on success.
bool write_whole_file(const std::string& path, std::span<const uint8_t> data);
// First creates every missing directory of the path, then writes data to a
// new file there renamed into place, as the compare files are: a link at path
// is replaced, never written through, and path never holds half a file.
bool write_file_creating_dirs(const std::string& path, std::span<const uint8_t> data);
// "ori.bin" (image as sent) and "cmp.bin" (read back) in dir, replaced;
// never the file imageFile (the image being flashed), whatever its name.
void write_compare_files(const std::string& dir, std::span<const uint8_t> sent, std::span<const uint8_t> read,
                         const std::string& imageFile = {});

} // namespace korvix
